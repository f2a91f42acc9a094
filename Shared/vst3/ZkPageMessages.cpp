// The editor's two ends of the page's messages: "zkState" out (sendState), "zk" in
// (handlePageEvent).

#include "ZkShellEditor.h"

#include "ZkEditorPlatform.h"

#include <algorithm>
#include <cmath>

namespace zk
{

void ShellEditor::sendState(bool full)
{
    if (!pageReady || (webView == nullptr && !stateSink)) return;

    const auto& settings = shellProcessor.description.settings;
    std::vector<float> values(settings.size());
    shellProcessor.snapshotSettings(values.data());

    juce::DynamicObject::Ptr parameters = new juce::DynamicObject();
    for (size_t i = 0; i < settings.size(); ++i)
    {
        const auto& spec = settings[i];
        const float value = values[i];
        if (spec.type == SettingSpec::toggle)
            parameters->setProperty(spec.id, value > 0.5f);
        else if (spec.type == SettingSpec::choice)
            parameters->setProperty(spec.id, (int)std::nearbyint(value)); // halves to even
        else
            parameters->setProperty(spec.id, (double)value);
    }

    juce::DynamicObject::Ptr report = new juce::DynamicObject();
    shellProcessor.engine->fillReport(*report);

    juce::DynamicObject::Ptr state = new juce::DynamicObject();
    state->setProperty("p", parameters.get());
    state->setProperty("x", report.get());
    state->setProperty("peak", (double)shellProcessor.peak.exchange(0.0f));
    state->setProperty("rms", (double)shellProcessor.rms.load());
    state->setProperty("clip", clip);
    state->setProperty("bpm", (double)shellProcessor.hostBpm.load());
    state->setProperty("playing", shellProcessor.hostPlaying.load());
    state->setProperty("ppq", shellProcessor.hostPpq.load());
    state->setProperty("hasPos", shellProcessor.hostHasPosition.load());
    state->setProperty("shown", shown);
    if (full)
    {
        state->setProperty("ui", shellProcessor.getUiText());
        state->setProperty("sr", shellProcessor.getSampleRate());
        state->setProperty("standalone",
                           shellProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    }

    const juce::var message(state.get());
    if (stateSink)
    {
        stateSink(message);
        return;
    }
    const editorPlatform::PipeGuard guard; // WebKit's process may have gone
    webView->emitEventIfBrowserIsVisible("zkState", message);
}

void ShellEditor::handlePageEvent(const juce::var& payload)
{
    auto* request = payload.getDynamicObject();
    if (request == nullptr) return;
    const auto kind = request->getProperty("t").toString();
    const auto& v = request->getProperty("v");
    const auto id = request->getProperty("id").toString().substring(0, idLimit);
    auto& tree = shellProcessor.parameterTree;

    if (kind == "ready")
    {
        // the page says so once per load: the drags of a page that was there before can never end
        endOpenGestures();
        pageReady = true;
        pageStalled = false;
        probeOutstanding = false;
        ticksSinceProbe = 0;
        shown = isOnScreen(); // the answer tells the page, whatever the last tick saw
        if (problem.isNotEmpty() && webView != nullptr)
        {
            // a page that was only slow: show it after all
            problem.clear();
            addAndMakeVisible(*webView);
            repaint();
        }
        sendState(true);
    }
    else if (kind == "set")
    {
        if (!(v.isInt() || v.isInt64() || v.isDouble() || v.isBool())) return;
        const int index = shellProcessor.settingIndexOf(id);
        const double value = v.isBool() ? ((bool)v ? 1.0 : 0.0) : (double)v;
        auto* parameter = tree.getParameter(id);
        if (index < 0 || !std::isfinite(value) || parameter == nullptr) return;
        // clamped before narrowing, so that no value is too large for a float
        const auto& spec = shellProcessor.description.settings[(size_t)index];
        const double x = value < spec.min ? (double)spec.min : juce::jmin(value, (double)spec.max);
        // inside the page's own drag the change belongs to that gesture; otherwise it gets one
        if (!grabbedIds.contains(id)) keepEditGestureOpen(id, *parameter);
        parameter->setValueNotifyingHost(parameter->convertTo0to1((float)x));
    }
    else if (kind == "grab")
    {
        auto* parameter = tree.getParameter(id);
        if (!v.isBool() || parameter == nullptr) return;
        if ((bool)v)
        {
            if (grabbedIds.contains(id)) return;
            grabbedIds.add(id);
            // a drag right after a wheel turn goes on in the gesture the turn opened
            const auto open = std::find_if(editGestures.begin(), editGestures.end(),
                                           [&id](const EditGesture& g) { return g.id == id; });
            if (open != editGestures.end())
                editGestures.erase(open);
            else
                parameter->beginChangeGesture();
        }
        else
        {
            if (!grabbedIds.contains(id)) return;
            grabbedIds.removeString(id);
            parameter->endChangeGesture();
        }
    }
    else if (kind == "program")
    {
        // a factory preset by its place in the menu; choosePreset ignores any other number
        if (!(v.isInt() || v.isInt64() || v.isDouble())) return;
        const double index = v;
        if (index >= 0.0 && index < 1024.0 && index == std::floor(index))
        {
            // a preset sets each value in a gesture of its own: none of ours may still be open
            ageEditGestures(editGestureTicks);
            shellProcessor.choosePreset((int)index);
        }
    }
    else if (kind == "ui")
    {
        if (v.isString()) shellProcessor.setUiText(v.toString());
    }
    else if (kind == "msg")
    {
        shellProcessor.engine->handleMessage(v);
    }
    else if (kind == "zoom")
    {
        if (!(v.isDouble() || v.isInt())) return;
        const double asked = v;
        const double z = asked < 0.5 ? 0.5 : juce::jmin(asked, 4.0); // NaN stays NaN
        const double s = juce::jmin(z, maxScaleForDisplay());
        if (!std::isfinite(s)) return;
        setBounds(getX(), getY(), juce::roundToInt(designWidth() * s), juce::roundToInt(designHeight() * s));
    }
}

} // namespace zk
