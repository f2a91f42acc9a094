// Test entry point: JUCE's message manager and the GUI singletons live for the whole run, so tests
// may create processors (whose timers need a message manager) and pump the message loop.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
