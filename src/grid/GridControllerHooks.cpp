/*
 * Holds the one hook table, built on first use, that all callers share.
 */
#include "GridControllerHooks.h"

GridControllerHooks& GridControllerHooks::shared()
{
    static GridControllerHooks hooks;
    return hooks;
}
