#pragma once

// A small engine that records what the shell hands it: the calls in order, the settings, the
// song record, the buffer shape and its input. Its output is its input (optionally replaced).

#include "ZkDescription.h"

#include <string>
#include <vector>

namespace zk::test
{

struct Recording
{
    std::vector<std::string> calls;
    double sampleRate = 0.0;
    int blockSize = 0, channels = -1;
    std::vector<float> settings;
    HostInfo host;
    int bufferChannels = 0, bufferSamples = 0;
    std::vector<std::vector<float>> input;
    const float* sideLeft = nullptr;
    const float* sideRight = nullptr;
    int processCalls = 0;
    int latencyInSamples = 0;
    float fill = 0.0f; ///< written over the output when `overwrite` is set
    bool overwrite = false;
    juce::String engineState; ///< what saveState answers; loadState stores here
    int loadStateCalls = 0;
    std::vector<juce::var> messages; ///< what handleMessage was given, in order
};

class RecordingEngine : public Engine
{
public:
    explicit RecordingEngine(Recording& r, size_t settingsCount) : rec(r), count(settingsCount) {}

    void prepare(double sr, int block, int ch) override
    {
        rec.calls.push_back("prepare");
        rec.sampleRate = sr;
        rec.blockSize = block;
        rec.channels = ch;
    }
    void process(juce::AudioBuffer<float>& b, const float* s, const HostInfo& h) override
    {
        rec.calls.push_back("process");
        ++rec.processCalls;
        rec.settings.assign(s, s + count);
        rec.host = h;
        rec.bufferChannels = b.getNumChannels();
        rec.bufferSamples = b.getNumSamples();
        rec.input.clear();
        for (int c = 0; c < b.getNumChannels(); ++c)
            rec.input.emplace_back(b.getReadPointer(c), b.getReadPointer(c) + b.getNumSamples());
        if (rec.overwrite)
            for (int c = 0; c < b.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill(b.getWritePointer(c), rec.fill, b.getNumSamples());
    }
    double tailSeconds(const float* s) override { return s[0]; }
    int latency() override
    {
        rec.calls.push_back("latency");
        return rec.latencyInSamples;
    }
    int computeLatency(const float*) override
    {
        rec.calls.push_back("computeLatency");
        return rec.latencyInSamples;
    }
    void update(const float*) override {}
    void fillReport(juce::DynamicObject& report) override
    {
        report.setProperty("calls", (int)rec.calls.size());
    }
    void setSidechain(const float* l, const float* r) override
    {
        rec.calls.push_back("setSidechain");
        rec.sideLeft = l;
        rec.sideRight = r;
    }
    void handleMessage(const juce::var& message) override { rec.messages.push_back(message); }
    juce::String saveState() override { return rec.engineState; }
    void handleMidi(juce::MidiBuffer&, int, const float*, const HostInfo&) override
    {
        rec.calls.push_back("midi");
    }
    void loadState(const juce::String& text) override
    {
        ++rec.loadStateCalls;
        rec.engineState = text;
    }

private:
    Recording& rec;
    size_t count;
};

/** A description with a number, a choice and a bypass switch, whose engine records into `r`. */
inline ShellDescription describe(Recording& r)
{
    ShellDescription d;
    d.settings = {numberSpec("gain", "Gain", -24.0f, 24.0f, 3.0f, "dB"),
                  choiceSpec("mode", "Mode", {"A", "B", "C"}, 1), switchSpec("bypass", "Bypass")};
    d.makeEngine = [&r, n = d.settings.size()] { return std::make_unique<RecordingEngine>(r, n); };
    return d;
}

} // namespace zk::test
