#pragma once

#include <QtGlobal>

// QV_BENCH_SHORT=1, as the test suite runs each benchmark: one round at small sizes and no target
// judged, so that a benchmark that breaks fails the suite instead of going unnoticed.
inline bool isShortRun()
{
    return qEnvironmentVariableIntValue("QV_BENCH_SHORT") > 0;
}

// `full` in a real run, `small` in a short one.
template <typename T> T sized(T full, T small)
{
    return isShortRun() ? small : full;
}

// Whether a target printed so far was missed.
inline bool g_targetMissed = false;

// The verdict printed beside a target, "met" or "NOT met"; a miss is remembered for the exit status.
inline const char* target(bool met)
{
    if (!met)
        g_targetMissed = true;
    return met ? "met" : "NOT met";
}

// The exit status of a benchmark that ran to its end: 2 when one of the targets it printed was
// missed, except in a short run, which judges none.
inline int verdict()
{
    return g_targetMissed && !isShortRun() ? 2 : 0;
}
