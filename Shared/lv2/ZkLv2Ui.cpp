// The LV2 editor: the processor's own editor (whatever createEditor returns), embedded as an X11
// child of the host's window (ui:parent), reached through instance access, and driven by the
// host's idle calls, which run JUCE's message loop on the host's UI thread while it is open.

#include "ZkLv2Plugin.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstring>

namespace zk::lv2
{

namespace
{

const void* featureData(const LV2_Feature* const* features, const char* uri)
{
    if (features != nullptr)
        for (auto* const* f = features; *f != nullptr; ++f)
            if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

/** The display scale the host asks the editor to draw at (ui:scaleFactor); 1 when it says none. */
float scaleFactorFrom(const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    if (map == nullptr || options == nullptr) return 1.0f;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (auto* o = options; o->key != 0; ++o)
    {
        if (o->key != key || o->type != floatType || o->size != sizeof(float)) continue;
        const float scale = *static_cast<const float*>(o->value);
        if (std::isfinite(scale) && scale >= 0.5f && scale <= 4.0f) return scale;
    }
    return 1.0f;
}

/** Holds the editor in a window of its own, a child of the host's, and carries the editor's
    parameter changes to the host as port writes (the host then sets the control ports the audio
    reads). Message thread (the host's UI thread) only. */
class EditorWindow final : public juce::Component,
                           private juce::ComponentListener,
                           private juce::AudioProcessorParameter::Listener
{
public:
    EditorWindow(Instance& instance, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
                 void* parent, const LV2UI_Resize* resizeFeature, const LV2UI_Touch* touchFeature,
                 float scale)
        : plugin(instance), write(writeFunction), controller(hostController), hostResize(resizeFeature),
          touch(touchFeature)
    {
        plugin.syncFromPorts();
        for (size_t i = 0; i < plugin.settings().size(); ++i)
        {
            known.push_back(currentValue(i));
            if (auto* p = plugin.parameter(i)) p->addListener(this);
        }
        editor.reset(plugin.processor().createEditorIfNeeded());
        if (editor == nullptr) return;
        editor->setScaleFactor(scale);
        setOpaque(true);
        setSize(editorArea().getWidth(), editorArea().getHeight());
        addAndMakeVisible(*editor);
        addToDesktop(0, parent);
        setVisible(true);
        editor->addComponentListener(this);
        tellHostTheSize();
    }

    ~EditorWindow() override
    {
        // the editor goes first: it ends the drags the page has not finished, and the host must
        // hear those ends (touch off) while this window still listens to the parameters
        if (editor != nullptr)
        {
            editor->removeComponentListener(this);
            plugin.processor().editorBeingDeleted(editor.get());
            editor.reset();
        }
        for (size_t i = 0; i < plugin.settings().size(); ++i)
        {
            if (auto* p = plugin.parameter(i)) p->removeListener(this);
            plugin.holdFromPorts(i, false);
        }
        removeFromDesktop();
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    /** The host's idle call: JUCE's pending messages (the editor's timers and repaints), the
        processor's housekeeping (its timer does not run in an LV2 instance), then the host's port
        changes into the parameters and the editor's changes out to the host. */
    void idle()
    {
        eventLoop->processPendingEvents();
        plugin.processor().housekeeping();
        plugin.syncFromPorts();
        sendEditorChanges();
    }

    /** The host resizes the window. */
    int resizeFromHost(int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost(hostResizing, true);
        setSize(width, height);
        return 0;
    }

    void resized() override
    {
        if (editor == nullptr) return;
        const juce::ScopedValueSetter<bool> fromHost(hostResizing, true);
        editor->setTopLeftPosition(0, 0);
        if (editor->isResizable()) editor->setBoundsConstrained(editor->getLocalArea(this, getLocalBounds()));
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

private:
    float currentValue(size_t setting) const
    {
        auto* p = plugin.parameter(setting);
        return p != nullptr ? p->convertFrom0to1(p->getValue()) : plugin.portValue(setting);
    }

    /** Writes every setting the editor changed since the last look, unless the port holds it. */
    void sendEditorChanges()
    {
        for (size_t i = 0; i < known.size(); ++i)
        {
            const float value = currentValue(i);
            if (value == known[i]) continue;
            known[i] = value;
            const auto& spec = plugin.settings()[i];
            const float tolerance = 1e-6f * (spec.max - spec.min);
            if (std::abs(value - plugin.portValue(i)) > tolerance)
                write(controller, (uint32_t)i, sizeof(float), 0, &value);
        }
    }

    void parameterValueChanged(int, float) override {}

    void parameterGestureChanged(int parameterIndex, bool starting) override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread()) return;
        for (size_t i = 0; i < known.size(); ++i)
        {
            auto* p = plugin.parameter(i);
            if (p == nullptr || p->getParameterIndex() != parameterIndex) continue;
            if (!starting) sendEditorChanges(); // the last value belongs to the gesture
            // while dragged, the port only brings back the editor's own older writes
            plugin.holdFromPorts(i, starting);
            if (touch != nullptr) touch->touch(touch->handle, (uint32_t)i, starting);
        }
    }

    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (!wasResized || hostResizing) return;
        setSize(editorArea().getWidth(), editorArea().getHeight());
        tellHostTheSize();
    }

    /** The editor's bounds in this window, its scale applied. */
    juce::Rectangle<int> editorArea() const { return getLocalArea(editor.get(), editor->getLocalBounds()); }

    void tellHostTheSize()
    {
        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize(hostResize->handle, getWidth(), getHeight());
    }

    // first: makes this thread JUCE's message thread before the editor exists
    juce::SharedResourcePointer<HostDrivenEventLoop> eventLoop;
    Instance& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* hostResize;
    const LV2UI_Touch* touch;
    std::vector<float> known; ///< each parameter's value at the last look
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostResizing = false;
};

} // namespace
} // namespace zk::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    using zk::lv2::EditorWindow;
    static const LV2UI_Descriptor descriptor{
        zk::lv2::uris::ui,
        [](const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
           LV2UI_Controller controller, LV2UI_Widget* widget,
           const LV2_Feature* const* features) -> LV2UI_Handle
        {
            using zk::lv2::featureData;
            auto* instance = static_cast<zk::lv2::Instance*>(
                const_cast<void*>(featureData(features, LV2_INSTANCE_ACCESS_URI)));
            void* parent = const_cast<void*>(featureData(features, LV2_UI__parent));
            if (instance == nullptr || parent == nullptr || write == nullptr) return nullptr;
            // the loop must exist while the editor is made: hold it across the construction
            const juce::SharedResourcePointer<zk::lv2::HostDrivenEventLoop> eventLoop;
            auto window = std::make_unique<EditorWindow>(
                *instance, write, controller, parent,
                static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize)),
                static_cast<const LV2UI_Touch*>(featureData(features, LV2_UI__touch)),
                zk::lv2::scaleFactorFrom(features));
            if (!window->hasEditor()) return nullptr;
            *widget = (LV2UI_Widget)window->getWindowHandle();
            return window.release();
        },
        [](LV2UI_Handle ui)
        {
            const juce::SharedResourcePointer<zk::lv2::HostDrivenEventLoop> eventLoop;
            delete static_cast<EditorWindow*>(ui);
        },
        [](LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
        [](const char* uri) -> const void*
        {
            static const LV2UI_Idle_Interface idle{[](LV2UI_Handle ui)
                                                   {
                                                       static_cast<EditorWindow*>(ui)->idle();
                                                       return 0;
                                                   }};
            static const LV2UI_Resize resize{
                nullptr, [](LV2UI_Feature_Handle ui, int width, int height)
                { return static_cast<EditorWindow*>(ui)->resizeFromHost(width, height); }};
            if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idle;
            if (std::strcmp(uri, LV2_UI__resize) == 0) return &resize;
            return nullptr;
        }};
    return index == 0 ? &descriptor : nullptr;
}
