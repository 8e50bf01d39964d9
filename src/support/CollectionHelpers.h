#pragma once

#include <algorithm>

namespace CollectionHelpers {

// True when `collection` contains at least one element of `elements` (by equality); false for
// no elements.
template <typename Elements, typename Collection>
bool containsObjectsIn(const Elements& elements, const Collection& collection)
{
    return std::any_of(elements.begin(), elements.end(), [&](const auto& e) {
        return std::find(collection.begin(), collection.end(), e) != collection.end();
    });
}

} // namespace CollectionHelpers
