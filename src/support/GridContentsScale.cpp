/*
 * Keeps a replaceable function for the grid's scale and answers 1 when none is set or its result
 * isn't positive.
 */
#include "GridContentsScale.h"

namespace {
std::function<double()>& provider()
{
    static std::function<double()> instance;
    return instance;
}
} // namespace

namespace GridContentsScale {
double value()
{
    const double scale = provider() ? provider()() : 1.0;
    return scale > 0 ? scale : 1.0;
}

void setProvider(std::function<double()> newProvider)
{
    provider() = std::move(newProvider);
}
} // namespace GridContentsScale
