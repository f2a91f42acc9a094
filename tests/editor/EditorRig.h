#pragma once

// A processor with its editor, driven without a web view: state messages are captured, the
// host's change gestures recorded, and page requests given as the JSON text the page sends.

#include "Plugin.h"
#include "ZkShellEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk::test
{

/** The change gestures the host sees, as "begin <id>" and "end <id>" in order. */
struct GestureLog : juce::AudioProcessorListener
{
    std::vector<std::string> log;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* p, int index) override
    {
        log.push_back("begin " + idOf(p, index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* p, int index) override
    {
        log.push_back("end " + idOf(p, index));
    }
    static std::string idOf(juce::AudioProcessor* p, int index)
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(p->getParameters()[index]);
        return parameter != nullptr ? parameter->paramID.toStdString() : "?";
    }
};

struct EditorRig
{
    explicit EditorRig(const ShellDescription& description = vell::makeDescription())
        : processor(description), editor(std::make_unique<ShellEditor>(processor))
    {
        processor.addListener(&gestures);
        editor->setStateSink([this](const juce::var& message) { sent.push_back(message); });
    }
    ~EditorRig()
    {
        editor.reset();
        processor.removeListener(&gestures);
    }

    /** One page request, as the JSON text the page emits. */
    void request(const juce::String& json)
    {
        const auto payload = juce::JSON::parse(json);
        editor->handlePageEvent(payload);
    }

    float value(const char* id) const { return processor.parameterTree.getRawParameterValue(id)->load(); }

    ShellProcessor processor;
    std::unique_ptr<ShellEditor> editor;
    GestureLog gestures;
    std::vector<juce::var> sent;
};

/** The member names of a message object, in order. */
inline std::vector<std::string> keysOf(const juce::var& object)
{
    std::vector<std::string> keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.push_back(property.name.toString().toStdString());
    return keys;
}

} // namespace zk::test
