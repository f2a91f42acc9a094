#include "ZkVellEngine.h"

namespace zk
{

VellEngine::VellEngine(SettingsMap settingsMap, std::unique_ptr<Engine> innerEngine)
    : map(std::move(settingsMap)), inner(std::move(innerEngine)), processSettings(map.fixed.size(), 0.0f),
      updateSettings(map.fixed.size(), 0.0f)
{
}

void VellEngine::prepare(double sampleRate, int maximumBlockSize, int numChannels)
{
    inner->prepare(sampleRate, maximumBlockSize, numChannels);
}

void VellEngine::process(juce::AudioBuffer<float>& buffer, const float* settings, const HostInfo& host)
{
    map.apply(settings, processSettings.data());
    inner->process(buffer, processSettings.data(), host);
}

double VellEngine::tailSeconds(const float* settings)
{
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
