// Saving and restoring a project's copy of the processor.

#include "ZkShellProcessor.h"

#include <cmath>

namespace zk
{

namespace
{
const juce::Identifier uiAttribute{"ui"};
const juce::Identifier winScaleAttribute{"winScale"};
const juce::Identifier engineAttribute{"eng"};
const juce::Identifier idAttribute{"id"};
const juce::Identifier valueAttribute{"value"};
} // namespace

void ShellProcessor::repairLoadedValues(juce::ValueTree& state) const
{
    // JUCE reads "NaN" and "inf" as such and would hand them to the parameter, which the host then
    // shows and saves again. Every child of the root that names a parameter is read (JUCE reads
    // them all, whatever their tag): a value that is not a finite number keeps the parameter's
    // current one; a finite one is clamped to the range while still a double (1e300 is beyond a
    // float). A missing value stays missing: JUCE gives the default.
    for (auto child : state)
    {
        const int index = settingIndexOf(child.getProperty(idAttribute).toString());
        if (index < 0 || !child.hasProperty(valueAttribute)) continue;
        const auto& spec = description.settings[(size_t)index];
        const double value = child.getProperty(valueAttribute).toString().getDoubleValue();
        const double current = paramValues[(size_t)index]->load();
        const double lo = spec.min, hi = spec.max;
        const double repaired =
            !std::isfinite(value) ? current : (value < lo ? lo : (value > hi ? hi : value));
        if (repaired != value) child.setProperty(valueAttribute, repaired, nullptr);
    }
}

void ShellProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // copyState writes every parameter's current value into the tree and copies it under the
    // tree's lock; the root attributes are set on the copy only.
    auto state = parameterTree.copyState();
    const auto text = getUiText(); // takes uiLock, never together with the tree's lock
    state.setProperty(uiAttribute, text, nullptr);
    if (const double scale = winScale.load(); scale > 0.0)
        state.setProperty(winScaleAttribute, scale, nullptr);
    state.setProperty(engineAttribute, engine->saveState(), nullptr);

    if (const auto xml = state.createXml()) copyXmlToBinary(*xml, destData);
}

void ShellProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // getXmlFromBinary accepts only a block longer than 8 bytes with the magic number and a
    // length above 0 read as a signed 32-bit number; it cuts the text to the bytes present.
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameterTree.state.getType())) return;

    auto state = juce::ValueTree::fromXml(*xml);
    repairLoadedValues(state);

    setUiText(state.getProperty(uiAttribute).toString());
    // A scale that is not a finite number (a damaged project) would size the editor to nothing;
    // it is treated like a missing one.
    if (state.hasProperty(winScaleAttribute))
        if (const auto scale = static_cast<double>(state.getProperty(winScaleAttribute));
            std::isfinite(scale))
            winScale.exchange(scale);
    engine->loadState(state.getProperty(engineAttribute).toString());

    // Under the tree's lock; JUCE then sets each parameter from its child ("value", clamped by the
    // parameter's range; a missing child gives the default).
    parameterTree.replaceState(state);
    stateSerial.fetch_add(1);
}

} // namespace zk
