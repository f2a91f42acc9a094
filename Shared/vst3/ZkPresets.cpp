// The processor's program list: the description's factory presets (or one program when it has
// none), each applied through the host parameters so that the host hears of every change.

#include "ZkShellProcessor.h"

#include <cmath>

namespace zk
{

int ShellProcessor::getNumPrograms()
{
    return juce::jmax(1, (int)description.presets.size());
}

int ShellProcessor::getCurrentProgram()
{
    return currentPreset.load();
}

const juce::String ShellProcessor::getProgramName(int index)
{
    if (description.presets.empty()) return "Default";
    if (index < 0 || index >= (int)description.presets.size()) return {};
    return description.presets[(size_t)index].name;
}

void ShellProcessor::setCurrentProgram(int index)
{
    if (index < 0 || index >= (int)description.presets.size()) return;
    currentPreset.store(index);
    for (const auto& [id, value] : description.presets[(size_t)index].values)
    {
        auto* parameter = parameterTree.getParameter(id);
        const int setting = settingIndexOf(id);
        if (parameter == nullptr || setting < 0 || !std::isfinite(value)) continue;
        const auto& spec = description.settings[(size_t)setting];
        const float plain = juce::jlimit(spec.min, spec.max, value);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
        parameter->endChangeGesture();
    }
}

void ShellProcessor::choosePreset(int index)
{
    if (index < 0 || index >= (int)description.presets.size()) return;
    setCurrentProgram(index);
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

} // namespace zk
