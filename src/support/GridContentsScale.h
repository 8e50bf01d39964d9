#pragma once

#include <functional>

// The grid controller's contents scale, which the button and label layers take when made and
// again before they draw. The grid fills the provider in; until then the scale is 1.
namespace GridContentsScale {
double value();
void setProvider(std::function<double()> provider);
} // namespace GridContentsScale
