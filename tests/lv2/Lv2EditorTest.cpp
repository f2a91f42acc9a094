// The LV2 editor as an LV2 host with plug-in UIs shows it: the bundle's X11 UI instantiated with
// instance access inside a window of the host's, driven by idle calls. Needs an X display
// (ZK_LV2_EDITOR_DISPLAY names it; the test command gives it a private Xvfb).

#include "LilvRig.h"

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

// after GoogleTest: with the X headers its macros (None, Bool) would break GoogleTest's own
#include "ZkLv2Plugin.h"
#include "ZkShellEditor.h"

#include <cstdlib>
#include <vector>

namespace
{
using namespace lv2rig;

/** What the editor asked the host for. */
struct HostSide
{
    struct Write
    {
        uint32_t port;
        float value;
    };
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches; ///< port, grabbed
    int width = 0, height = 0;
};

} // namespace

TEST(Lv2Editor, OpensInTheHostsWindowAtItsScaleAndSendsOnlyItsOwnChanges)
{
    const char* display = std::getenv("ZK_LV2_EDITOR_DISPLAY");
    if (display == nullptr) GTEST_SKIP() << "no ZK_LV2_EDITOR_DISPLAY";
    setenv("DISPLAY", display, 1);
    Display* x = XOpenDisplay(display);
    ASSERT_NE(x, nullptr) << display;
    // no window manager here: JUCE's window set-up asks for atoms a bare server refuses
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1000, 700, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);

    World w;
    ASSERT_NE(w.plugin, nullptr);
    Urids u;
    Plugin plugin(w, u);
    ASSERT_NE(plugin.instance, nullptr);
    plugin.run(maxBlock);

    // the UI's entry point, from the library the bundle names for it
    LilvUIs* uis = lilv_plugin_get_uis(w.plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_TRUE(lilv_ui_is_a(ui, w.node(LV2_UI__X11UI)));
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    void* library = dlopen(path, RTLD_NOW);
    lilv_free(path);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2UI_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, lilv_node_as_uri(lilv_ui_get_uri(ui)));
    lilv_uis_free(uis);

    HostSide host;
    LV2UI_Resize resize{&host, [](LV2UI_Feature_Handle h, int width, int height)
                        {
                            static_cast<HostSide*>(h)->width = width;
                            static_cast<HostSide*>(h)->height = height;
                            return 0;
                        }};
    const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin.instance)};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    LV2UI_Touch touch{&host, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                      { static_cast<HostSide*>(h)->touches.emplace_back(port, grabbed); }};
    const LV2_Feature touchFeature{LV2_UI__touch, &touch};
    const LV2_Feature* features[] = {&access,       &parentFeature, &resizeFeature, &plugin.mapFeature,
                                     &touchFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    const LV2UI_Write_Function write =
        [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (protocol == 0 && size == sizeof(float))
            static_cast<HostSide*>(c)->writes.push_back({port, *static_cast<const float*>(buffer)});
    };
    LV2UI_Handle handle =
        descriptor->instantiate(descriptor, uri, ZK_LV2_DIR, write, &host, &widget, features);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(widget, nullptr);
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    auto settle = [&]
    {
        for (int i = 0; i < 20; ++i)
        {
            plugin.run(maxBlock);
            idle->idle(handle);
            XSync(x, False);
        }
    };
    settle();

    // the editor's window sits in the host's, at the size it told the host
    Window root, parentOfEditor, *children = nullptr;
    unsigned count = 0;
    XQueryTree(x, (Window) reinterpret_cast<uintptr_t>(widget), &root, &parentOfEditor, &children, &count);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(parentOfEditor, parent);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, (Window) reinterpret_cast<uintptr_t>(widget), &attributes);
    EXPECT_GT(attributes.width, 100);
    EXPECT_GT(attributes.height, 100);
    EXPECT_EQ(host.width, attributes.width);
    EXPECT_EQ(host.height, attributes.height);

    // the host moves a control: the editor follows and sends nothing back
    plugin.control("feedback") = 77.0f;
    settle();
    EXPECT_TRUE(host.writes.empty()) << host.writes.size() << " writes, the first to port "
                                     << host.writes[0].port;

    // the plug-in's own values change (a state restored from another instance): the editor hands
    // them to the host, once
    Plugin other(w, u);
    ASSERT_NE(other.instance, nullptr);
    other.control("mix") = 64.0f;
    other.control("feedback") = 77.0f;
    other.run(maxBlock);
    const std::string key = std::string(uri) + ":State";
    EXPECT_EQ(plugin.restore(key, other.save().at(key)), LV2_STATE_SUCCESS);
    for (int i = 0; i < 5; ++i)
        idle->idle(handle);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].port, plugin.index.at("mix"));
    EXPECT_NEAR(host.writes[0].value, 64.0f, 1e-3f);
    plugin.control("mix") = host.writes[0].value; // as the host does
    settle();
    EXPECT_EQ(host.writes.size(), 1u);

    // the page drags Feedback; the host takes the editor's writes a block late, so each comes
    // back on the port while the page has already moved on: that late copy neither undoes the
    // page's newer value nor keeps it from the host
    auto& shell = static_cast<zk::lv2::Instance*>(lilv_instance_get_handle(plugin.instance))->processor();
    auto* editor = static_cast<zk::ShellEditor*>(shell.getActiveEditor());
    ASSERT_NE(editor, nullptr);
    auto page = [editor](const char* json) { editor->handlePageEvent(juce::JSON::parse(json)); };
    const uint32_t feedbackPort = plugin.index.at("feedback");
    host.writes.clear();
    page(R"({"t":"grab","id":"feedback","v":true})");
    const std::vector<std::pair<uint32_t, bool>> begun{{feedbackPort, true}};
    EXPECT_EQ(host.touches, begun);
    page(R"({"t":"set","id":"feedback","v":60})");
    idle->idle(handle);
    page(R"({"t":"set","id":"feedback","v":62})");
    for (const auto& write : host.writes) // as the host does, one block later
        plugin.control(write.port == feedbackPort ? "feedback" : "mix") = write.value;
    plugin.run(maxBlock);
    idle->idle(handle);
    std::vector<float> sent;
    for (const auto& write : host.writes)
        if (write.port == feedbackPort) sent.push_back(write.value);
    EXPECT_EQ(sent, (std::vector<float>{60.0f, 62.0f}));
    EXPECT_FLOAT_EQ(shell.parameterTree.getRawParameterValue("feedback")->load(), 62.0f);

    // the editor closes before the drag ends: the host hears the touch end as well as its begin

    descriptor->cleanup(handle);
    const std::vector<std::pair<uint32_t, bool>> ended{{feedbackPort, true}, {feedbackPort, false}};
    EXPECT_EQ(host.touches, ended);
    plugin.run(maxBlock); // the instance outlives its editor

    // opened again, at the display scale the host asks for (ui:scaleFactor): one and a half times
    // the size
    float scale = 1.5f;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, u.map(LV2_UI__scaleFactor), sizeof(float), u.map(LV2_ATOM__Float), &scale},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* scaledFeatures[] = {
        &access, &parentFeature, &resizeFeature, &plugin.mapFeature, &optionsFeature, nullptr};
    const int unscaledWidth = attributes.width, unscaledHeight = attributes.height;
    handle = descriptor->instantiate(descriptor, uri, ZK_LV2_DIR, write, &host, &widget, scaledFeatures);
    ASSERT_NE(handle, nullptr);
    settle();
    XGetWindowAttributes(x, (Window) reinterpret_cast<uintptr_t>(widget), &attributes);
    EXPECT_NEAR(attributes.width, 1.5 * unscaledWidth, 1.0);
    EXPECT_NEAR(attributes.height, 1.5 * unscaledHeight, 1.0);
    EXPECT_EQ(host.width, attributes.width);
    descriptor->cleanup(handle);
    dlclose(library);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}
