/*
 * Widens a short settings array through the map into the full one the inner engine reads, then
 * passes the call on. The audio path, update and the queries each widen into their own storage, so
 * none overwrites an array another is using. Only process remembers its last short array and skips
 * the mapping while that is unchanged.
 */
#include "ZkVellEngine.h"

#include <algorithm>
#include <cstring>

namespace zk
{

namespace
{
/** Length of the short array a map reads: one past its highest outer index. */
size_t outerCountOf(const SettingsMap& m)
{
    // Starting at -1 makes a map without routes give length 0; outer indices 0 and 3 give 4, gaps
    // included.
    int top = -1;
    for (const auto& route : m.routes)
        top = std::max(top, route.first);
    return (size_t)(top + 1);
}
} // namespace

// The initialisers read map, not the moved-from settingsMap, so map must stay declared before the
// vectors.
VellEngine::VellEngine(SettingsMap settingsMap, std::unique_ptr<Engine> innerEngine)
    : map(std::move(settingsMap)), inner(std::move(innerEngine)), processSettings(map.fixed.size(), 0.0f),
      updateSettings(map.fixed.size(), 0.0f), lastOuter(outerCountOf(map), 0.0f)
{
}

void VellEngine::prepare(double sampleRate, int maximumBlockSize, int numChannels)
{
    // Forces the next block to map even if its settings equal the zeros lastOuter starts with.
    widened = false;
    inner->prepare(sampleRate, maximumBlockSize, numChannels);
}

void VellEngine::process(juce::AudioBuffer<float>& buffer, const float* settings, const HostInfo& host)
{
    // the wide array only changes when the short one does
    const size_t bytes = sizeof(float) * lastOuter.size();
    if (!widened || std::memcmp(lastOuter.data(), settings, bytes) != 0)
    {
        std::memcpy(lastOuter.data(), settings, bytes);
        map.apply(settings, processSettings.data());
        widened = true;
    }
    inner->process(buffer, processSettings.data(), host);
}

double VellEngine::tailSeconds(const float* settings)
{
    // This local array hides the member flag of the same name, leaving process's cache untouched.
    std::vector<float> widened(map.fixed.size());
    map.apply(settings, widened.data());
    return inner->tailSeconds(widened.data());
}

int VellEngine::latency()
{
    return inner->latency();
}

int VellEngine::computeLatency(const float* settings)
{
    std::vector<float> widened(map.fixed.size());
    map.apply(settings, widened.data());
    return inner->computeLatency(widened.data());
}

void VellEngine::update(const float* settings)
{
    map.apply(settings, updateSettings.data());
    inner->update(updateSettings.data());
}

void VellEngine::fillReport(juce::DynamicObject& report)
{
    inner->fillReport(report);
}

void VellEngine::setSidechain(const float* left, const float* right)
{
    inner->setSidechain(left, right);
}

void VellEngine::handleMessage(const juce::var& message)
{
    inner->handleMessage(message);
}

juce::String VellEngine::saveState()
{
    return inner->saveState();
}

void VellEngine::loadState(const juce::String& text)
{
    inner->loadState(text);
}

} // namespace zk
