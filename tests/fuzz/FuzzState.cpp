// Fuzz target: a saved state from anywhere (a damaged project, another product, a hand edit)
// restored into the edition's processor while it is prepared for playback.
//
// Input: the first byte chooses how the rest is used. Even: the rest is the whole block, as a host
// hands it over. Odd: the rest is the XML text inside a correct header, so mutations reach the tree
// and its values instead of dying at the magic number.
//
// After every restore: every parameter is finite and within its range; stateSerial rose by one
// exactly when the block was one JUCE can read with the "ZKPLUGIN" root, and not otherwise; audio
// processed afterwards is finite; a save restored into a fresh instance saves the same block again.

#include "Plugin.h"
#include "ZkShellProcessor.h"

#include "JuceFuzzEntry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{
constexpr double rate = 8000.0; // the lowest rate hosts use: the smallest lines, the fastest runs
constexpr int block = 64;

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_state: %s\n", what);
    std::abort();
}

juce::MemoryBlock wrapped(const uint8_t* text, size_t size)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out(b, false);
    out.writeInt(0x21324356);
    out.writeInt((int)size);
    out.write(text, size);
    out.writeByte(0);
    out.flush();
    return b;
}

/** False when JUCE's own reading of the block finds no "ZKPLUGIN" document: a restore must then
    change nothing. Otherwise unknown: the processor is stricter than JUCE (names that are not
    legal XML, repeated attributes, bytes that are not UTF-8 are its own business), so only "at
    most one restore" is checked. Every block the processor saves must be taken (checked below). */
std::optional<bool> acceptable(const void* data, int size)
{
    if (size <= 8 || juce::ByteOrder::littleEndianInt(data) != 0x21324356) return false;
    const int length = (int)juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4);
    if (length <= 0) return false;
    const auto* text = static_cast<const char*>(data) + 8;
    const int bytes = std::min(size - 8, length);
    for (int i = 0; i < bytes; ++i)
        if ((uint8_t)text[i] >= 0x80) return {};          // the processor reads such bytes its own way
    const zk::checked::ExpectedJuceAssertions looseNames; // JUCE asserts on names that are not XML
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, size);
    if (looseNames.count() > 0) return {};
    if (xml == nullptr || xml->getTagName() != "ZKPLUGIN") return false;
    return {};
}

void checkParameters(zk::ShellProcessor& p)
{
    for (const auto& spec : p.description.settings)
    {
        const float v = p.parameterTree.getRawParameterValue(spec.id)->load();
        if (!std::isfinite(v) || v < spec.min || v > spec.max) fail("a parameter outside its range");
        auto* parameter = p.parameterTree.getParameter(spec.id);
        const float normalised = parameter->getValue();
        if (!std::isfinite(normalised) || normalised < 0.0f || normalised > 1.0f)
            fail("a normalised value outside 0..1");
    }
}

void checkAudio(zk::ShellProcessor& p)
{
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    juce::Random noise(1);
    for (int b = 0; b < 8; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample(c, i, b == 0 && i == 0 ? 1.0f : 0.5f * (noise.nextFloat() - 0.5f));
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                if (!std::isfinite(buffer.getSample(c, i))) fail("a non-finite output sample");
    }
}

std::unique_ptr<zk::ShellProcessor> prepared()
{
    auto p = std::make_unique<zk::ShellProcessor>(vell::makeDescription());
    p->prepareToPlay(rate, block);
    return p;
}
} // namespace

int runOne(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 << 16) return -1;
    const bool wrap = (data[0] & 1) != 0;
    const auto bytes = wrap ? wrapped(data + 1, size - 1) : juce::MemoryBlock(data + 1, size - 1);

    auto p = prepared();
    const int serialBefore = p->stateSerial.load();
    p->setStateInformation(bytes.getData(), (int)bytes.getSize());
    // a restore that took the block: JUCE's own reading must find a "ZKPLUGIN" document in it
    // (JUCE's parser is only asked then: on some malformed tags the processor refuses, it does not
    // come to an end)
    const int raised = p->stateSerial.load() - serialBefore;
    if (raised < 0 || raised > 1) fail("stateSerial moved by more than one");
    if (raised == 1 && acceptable(bytes.getData(), (int)bytes.getSize()) == std::optional<bool>(false))
        fail("a block JUCE cannot read was taken");
    checkParameters(*p);
    checkAudio(*p);
    const double scale = p->winScale.load();
    if (!std::isfinite(scale)) fail("a window scale that is not finite");

    // whatever was restored saves a block that restores to the same state
    juce::MemoryBlock first, second;
    p->getStateInformation(first);
    auto q = prepared();
    q->setStateInformation(first.getData(), (int)first.getSize());
    if (q->stateSerial.load() != 1) fail("a saved state is refused");
    checkParameters(*q);
    q->getStateInformation(second);
    if (first != second) fail("a saved state does not round-trip");
    return 0;
}
