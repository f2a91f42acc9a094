// The standalone program: JUCE's standalone window and plug-in holder (audio and MIDI settings,
// state files, reset, input muting), in an application of our own that
//   - quits the normal way on SIGTERM, SIGINT and SIGHUP, saving the plug-in state, the audio
//     settings and the input mute choice like a closed window does;
//   - writes the input mute choice into the settings file as soon as the user changes it, so a
//     program that ends in any other way (a crash, SIGKILL) keeps it too.
// Until the user chooses an audio device, a running JACK server is chosen over ALSA.
// On the first start the input is muted (JUCE's default for a program with inputs and outputs): an
// echo with feedback up to 110 % between a microphone and loudspeakers howls at once. The banner
// says so and leads to the switch; from then on the choice stays as the user left it.
// An edition with factory presets lists them under "Presets" in the window's Options menu.
#include "ZkQuitSignals.h"
#include "ZkShellProcessor.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace zk
{
namespace
{
/** JUCE's own key in the settings file: its plug-in holder reads the choice back at start. */
const char* const muteInputKey = "shouldMuteInput";

/** JUCE's standalone window, its Options menu with the edition's factory presets added. */
class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

private:
    /** Items 1 to 4 are JUCE's own (handleMenuResult); presets follow from here. */
    static constexpr int firstPreset = 100;

    void buttonClicked(juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem(1, TRANS("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem(2, TRANS("Save current state..."));
        menu.addItem(3, TRANS("Load a saved state..."));
        menu.addSeparator();
        menu.addItem(4, TRANS("Reset to default state"));
        if (auto* shell = dynamic_cast<ShellProcessor*>(getAudioProcessor());
            shell != nullptr && !shell->description.presets.empty())
        {
            juce::PopupMenu presets;
            for (int i = 0; i < shell->getNumPrograms(); ++i)
                presets.addItem(firstPreset + i, shell->getProgramName(i), true,
                                i == shell->getCurrentProgram());
            menu.addSeparator();
            menu.addSubMenu(TRANS("Presets"), presets);
        }
        menu.showMenuAsync(juce::PopupMenu::Options(),
                           [safe = juce::Component::SafePointer<StandaloneWindow>(this)](int result)
                           {
                               if (safe == nullptr || result == 0) return;
                               if (result < firstPreset)
                                   safe->handleMenuResult(result);
                               else if (auto* shell =
                                            dynamic_cast<ShellProcessor*>(safe->getAudioProcessor()))
                                   shell->choosePreset(result - firstPreset);
                           });
    }
};

class StandaloneApp final : public juce::JUCEApplication, private juce::Value::Listener
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8(JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8(JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        quitSignals = std::make_unique<QuitSignals>(
            []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No display: the program still plays, without a window.
            holder = makeHolder();
        }
        else
        {
            window = std::make_unique<StandaloneWindow>(getApplicationName(),
                                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour(
                                                            juce::ResizableWindow::backgroundColourId),
                                                        makeHolder());
            window->setVisible(true);
        }
        if (auto* h = currentHolder()) h->getMuteInputValue().addListener(this);
    }

    void shutdown() override
    {
        if (auto* h = currentHolder()) h->getMuteInputValue().removeListener(this);
        // The holder writes the audio settings and the mute choice as it goes.
        holder = nullptr;
        window = nullptr;
        properties.saveIfNeeded();
        quitSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (auto* h = currentHolder()) h->savePluginState();

        // A modal dialog (the audio settings, a file chooser) is dismissed first.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<juce::StandalonePluginHolder> makeHolder()
    {
        auto* settings = properties.getUserSettings();
        return std::make_unique<juce::StandalonePluginHolder>(settings, false, runningJackDevice(settings));
    }

    /** The first device of a JACK server (or PipeWire's JACK layer) that runs now, when the user
        has chosen no audio device yet: a Linux studio routes through JACK, and JUCE would open
        its first device type, ALSA. Empty otherwise (and wherever JUCE has no JACK), which leaves
        JUCE's own choice. Looking does not start a server. */
    static juce::String runningJackDevice(juce::PropertiesFile* settings)
    {
        if (settings == nullptr || settings->containsKey("audioSetup")) return {};
        std::unique_ptr<juce::AudioIODeviceType> jack(
            juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        if (jack == nullptr) return {};
        jack->scanForDevices();
        const auto outputs = jack->getDeviceNames(false);
        return outputs.isEmpty() ? juce::String() : outputs[0];
    }

    juce::StandalonePluginHolder* currentHolder() const
    {
        if (window != nullptr) return window->getPluginHolder();
        return holder.get();
    }

    void valueChanged(juce::Value& value) override
    {
        if (auto* settings = properties.getUserSettings())
        {
            settings->setValue(muteInputKey, static_cast<bool>(value.getValue()));
            settings->saveIfNeeded();
        }
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
};
} // namespace
} // namespace zk

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new zk::StandaloneApp();
}
