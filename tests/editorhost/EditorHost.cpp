// A small VST3 host for the editor test: it loads the built plug-in through JUCE's own hosting,
// opens the plug-in's editor in a window titled "VST3 editor host", runs audio blocks on a timer
// (as a host's transport would) and reports on stdout what a host sees of the plug-in:
//   ready                          the editor is on screen
//   gesture <parameter name> begin|end
//   value <parameter name> <value in the parameter's units>
// Lines on stdin:
//   save       keeps the plug-in's current state (as a host saving its project)
//   restore    gives the kept state back to the running plug-in while its editor stays open
//   quit       closes the editor and ends the program
// and it answers "saved" and "restored".
//
//   EditorHost <bundle.vst3>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

class EditorHostApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "VST3 editor host"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override
    {
        const auto bundle = juce::File(commandLine.unquoted().trim()).getFullPathName();
        formats.addFormat(new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat(0)->findAllTypesForFile(found, bundle);
        juce::String error;
        if (!found.isEmpty()) plugin = formats.createPluginInstance(*found[0], rate, blockSize, error);
        if (plugin == nullptr)
        {
            std::cerr << "EditorHost: cannot load " << bundle << ": " << error << std::endl;
            setApplicationReturnValue(2);
            quit();
            return;
        }
        plugin->enableAllBuses();
        plugin->prepareToPlay(rate, blockSize);
        buffer.setSize(2, blockSize);
        reporter = std::make_unique<Reporter>(*plugin);

        window = std::make_unique<juce::DocumentWindow>(getApplicationName(), juce::Colours::black, 0);
        window->setUsingNativeTitleBar(false);
        window->setTitleBarHeight(0);
        window->setContentOwned(plugin->createEditorIfNeeded(), true);
        window->setTopLeftPosition(40, 40);
        window->setVisible(true);
        startTimer(10); // about one 512-sample block per 10 ms: roughly real time at 48 kHz

        reader = std::make_unique<CommandReader>([this](const juce::String& line) { handle(line); });
        reader->startThread();
        say("ready");
    }

    void shutdown() override
    {
        stopTimer();
        if (reader != nullptr) reader->stopThread(200);
        window = nullptr; // the editor goes before the plug-in
        reporter = nullptr;
        if (plugin != nullptr) plugin->releaseResources();
        plugin = nullptr;
    }

    void systemRequestedQuit() override { quit(); }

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
            quit();
            return;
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

START_JUCE_APPLICATION(EditorHostApp)
