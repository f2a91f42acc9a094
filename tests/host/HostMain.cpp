// The host tests' entry point. With "--editor-host <bundle.vst3>" the program is the small host
// the VST3 editor test drives (EditorHost.cpp); otherwise it runs the host tests, with JUCE's
// message manager and GUI singletons alive for the whole run.
#include "EditorHost.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--editor-host") == 0) return runEditorHost(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
