#pragma once

#include "ZkEngine.h"
#include "ZkSettingsMap.h"

#include <memory>
#include <vector>

namespace zk
{

/** The edition's front engine: shows the host a short settings list and drives the full inner
    engine through a SettingsMap. Holds no sound state of its own: everything that sounds is in
    the inner engine. */
class VellEngine : public Engine
{
public:
    /** Message thread; allocates the two scratch arrays. Takes ownership of the inner engine. */
    VellEngine(SettingsMap settingsMap, std::unique_ptr<Engine> innerEngine);

    void prepare(double sampleRate, int maximumBlockSize, int numChannels) override;
    /** Audio thread; writes only processSettings, no allocation. */
    void process(juce::AudioBuffer<float>& buffer, const float* settings, const HostInfo& host) override;
    /** Host thread; allocates a temporary array. */
    double tailSeconds(const float* settings) override;
    int latency() override;
    /** Host thread; allocates a temporary array. */
    int computeLatency(const float* settings) override;
    /** Message thread; writes only updateSettings. */
    void update(const float* settings) override;
    void fillReport(juce::DynamicObject& report) override;
    void setSidechain(const float* left, const float* right) override;
    void handleMessage(const juce::var& message) override;
    juce::String saveState() override;
    /** Not forwarded: the edition takes no MIDI. */
    void handleMidi(juce::MidiBuffer&, int, const float*, const HostInfo&) override {}
    void loadState(const juce::String& text) override;
    /** Audio thread: the inner engine's. */
    bool measuredOutput(float& peak, double& sumSquares) noexcept override
    {
        return inner->measuredOutput(peak, sumSquares);
    }

private:
    SettingsMap map;
    std::unique_ptr<Engine> inner;
    std::vector<float> processSettings, updateSettings;
    std::vector<float> lastOuter; ///< the short array processSettings was last widened from
    bool widened = false;
};

} // namespace zk
