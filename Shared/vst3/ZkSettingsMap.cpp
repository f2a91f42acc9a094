/*
 * Fills an inner settings array from fixed values, then lets stored closures overwrite chosen
 * slots.
 */
#include "ZkSettingsMap.h"

#include <algorithm>

namespace zk
{

SettingsMap& SettingsMap::route(int outerIndex, int innerIndex)
{
    routes.emplace_back(outerIndex, [innerIndex](float value, float* inner) { inner[innerIndex] = value; });
    return *this;
}

void SettingsMap::apply(const float* outer, float* inner) const
{
    std::copy(fixed.begin(), fixed.end(), inner);
    // When two routes share an inner slot, the later one wins.
    for (const auto& [outerIndex, write] : routes)
        write(outer[outerIndex], inner);
}

} // namespace zk
