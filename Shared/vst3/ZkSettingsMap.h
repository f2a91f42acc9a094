#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace zk
{

/** Widens an edition's short settings array into its inner engine's full one: the fixed values
    first, then each route writes one outer value into the inner array, in the order added.
    A value type: every front engine gets its own copy. */
struct SettingsMap
{
    using Write = std::function<void(float outerValue, float* inner)>;

    explicit SettingsMap(std::vector<float> fixedValues) : fixed(std::move(fixedValues)) {}

    /** Message thread; allocates. Copies outer[outerIndex] into inner[innerIndex]. */
    SettingsMap& route(int outerIndex, int innerIndex);

    /** Any thread; no allocation. `inner` holds fixed.size() floats. */
    void apply(const float* outer, float* inner) const;

    std::vector<float> fixed;
    std::vector<std::pair<int, Write>> routes;
};

} // namespace zk
