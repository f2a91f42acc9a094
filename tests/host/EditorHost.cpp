// host_tests --editor-host <bundle.vst3>: a small VST3 host for the editor test, inside the host
// tests' program (which has JUCE's hosting compiled in already). It loads the built plug-in through
// JUCE's own hosting,
// shows a window titled "VST3 editor host" for the plug-in's editor, runs audio blocks on a timer
// (as a host's transport would) and reports on stdout what a host sees of the plug-in:
//   loaded                         the plug-in runs, its editor not opened yet
//   ready                          the editor is on screen
//   closed                         the editor has been deleted (the plug-in goes on running)
//   gesture <parameter name> begin|end
//   value <parameter name> <value in the parameter's units>
// Lines on stdin:
//   open       opens the editor in the window (as a user opening the plug-in's window)
//   close      deletes the editor, the window stays
//   save       keeps the plug-in's current state (as a host saving its project)
//   restore    gives the kept state back to the running plug-in while its editor stays open
//   quit       closes the editor and ends the program
// and it answers "saved" and "restored".
#include "EditorHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <iostream>

namespace
{
void say(const juce::String& line)
{
    std::cout << line << std::endl;
}

/** A parameter by its name, as a host's automation lane shows it (VST3 hosts see only numeric ids). */
juce::String nameOf(juce::AudioProcessorParameter& parameter)
{
    return parameter.getName(64);
}

class Reporter final : public juce::AudioProcessorParameter::Listener
{
public:
    explicit Reporter(juce::AudioPluginInstance& p) : plugin(p)
    {
        for (auto* parameter : plugin.getParameters())
            parameter->addListener(this);
    }
    ~Reporter() override
    {
        for (auto* parameter : plugin.getParameters())
            parameter->removeListener(this);
    }

private:
    void parameterValueChanged(int index, float) override
    {
        auto* parameter = plugin.getParameters()[index];
        juce::MessageManager::callAsync([name = nameOf(*parameter), text = parameter->getCurrentValueAsText()]
                                        { say("value " + name + " " + text); });
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        auto* parameter = plugin.getParameters()[index];
        juce::MessageManager::callAsync([name = nameOf(*parameter), starting]
                                        { say("gesture " + name + (starting ? " begin" : " end")); });
    }

    juce::AudioPluginInstance& plugin;
};

/** Reads stdin lines on a thread of its own and hands each to the message thread. */
class CommandReader final : public juce::Thread
{
public:
    explicit CommandReader(std::function<void(juce::String)> handle)
        : juce::Thread("stdin"), onLine(std::move(handle))
    {
    }

private:
    void run() override
    {
        std::string line;
        while (!threadShouldExit() && std::getline(std::cin, line))
            juce::MessageManager::callAsync([this, text = juce::String(line).trim()] { onLine(text); });
        juce::MessageManager::callAsync([this] { onLine("quit"); });
    }
    std::function<void(juce::String)> onLine;
};

// JUCE installs its X error handler only in applications; without a window manager a console
// program's first window draws a harmless error that Xlib's default handler would end it for.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

class EditorHost final : private juce::Timer
{
public:
    /** false when the plug-in cannot be loaded */
    bool start(const juce::String& path)
    {
        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(path).getFullPathName();
        formats.addFormat(new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat(0)->findAllTypesForFile(found, bundle);
        juce::String error;
        if (!found.isEmpty()) plugin = formats.createPluginInstance(*found[0], rate, blockSize, error);
        if (plugin == nullptr)
        {
            std::cerr << "EditorHost: cannot load " << bundle << ": " << error << std::endl;
            return false;
        }
        plugin->enableAllBuses();
        plugin->prepareToPlay(rate, blockSize);
        buffer.setSize(2, blockSize);
        reporter = std::make_unique<Reporter>(*plugin);

        window = std::make_unique<juce::DocumentWindow>("VST3 editor host", juce::Colours::black, 0);
        window->setUsingNativeTitleBar(false);
        window->setTitleBarHeight(0);
        window->setBounds(40, 40, 320, 200);
        window->setVisible(true);
        startTimer(10); // about one 512-sample block per 10 ms: roughly real time at 48 kHz

        reader = std::make_unique<CommandReader>([this](const juce::String& line) { handle(line); });
        reader->startThread();
        say("loaded");
        return true;
    }

    void stop()
    {
        stopTimer();
        if (reader != nullptr) reader->stopThread(200);
        window = nullptr; // the editor goes before the plug-in
        reporter = nullptr;
        if (plugin != nullptr) plugin->releaseResources();
        plugin = nullptr;
    }

private:
    void timerCallback() override
    {
        buffer.clear();
        juce::MidiBuffer midi;
        plugin->processBlock(buffer, midi);
    }

    void handle(const juce::String& line)
    {
        if (line == "quit")
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        if (line == "open")
        {
            window->setContentOwned(plugin->createEditorIfNeeded(), true);
            return say("ready");
        }
        if (line == "close")
        {
            window->clearContentComponent();
            return say("closed");
        }
        if (line == "save")
        {
            saved.reset();
            plugin->getStateInformation(saved);
            return say("saved");
        }
        if (line == "restore" && saved.getSize() > 0)
        {
            plugin->setStateInformation(saved.getData(), (int)saved.getSize());
            return say("restored");
        }
        say("error unknown command: " + line);
    }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<CommandReader> reader;
    juce::AudioBuffer<float> buffer;
    juce::MemoryBlock saved;
};
} // namespace

int runEditorHost(const char* bundle)
{
    juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler(ignoreXError);
    int status = 2;
    {
        EditorHost host;
        if (host.start(bundle))
        {
            juce::MessageManager::getInstance()->runDispatchLoop();
            status = 0;
        }
        host.stop();
    }
    return status;
}
