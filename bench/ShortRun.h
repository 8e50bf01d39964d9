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

// The exit status for the targets met or not: 2 when one is missed, except in a short run.
inline int judged(bool met)
{
    return met || isShortRun() ? 0 : 2;
}
