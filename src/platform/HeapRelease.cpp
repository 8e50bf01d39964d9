/*
 * Trims the heap with malloc_trim(), at once or through a zero timer that merges the requests made
 * before it fires.
 */
#include "HeapRelease.h"

#include <QTimer>

#include <malloc.h>

namespace {
int g_releases = 0;
bool g_pending = false;
} // namespace

namespace HeapRelease {

void releaseNow()
{
    g_pending = false;
    ::malloc_trim(0);
    ++g_releases;
}

void releaseSoon()
{
    if (g_pending)
        return;
    g_pending = true;
    QTimer::singleShot(0, [] {
        // A releaseNow() in the meantime has cleared the flag and done the work.
        if (g_pending)
            releaseNow();
    });
}

int releaseCount()
{
    return g_releases;
}

void limitArenas()
{
    ::mallopt(M_ARENA_MAX, 2);
}

} // namespace HeapRelease
