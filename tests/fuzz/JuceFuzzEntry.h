// libFuzzer's entry points for targets that need JUCE started: JUCE is initialised once for the
// whole run, and each input goes to the target's own runOne with JUCE's assertions fatal.
#pragma once

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>

/** The target's work on one input; libFuzzer's return value (-1 keeps the input out of the corpus). */
int runOne(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
/** Between inputs and after the last one, JUCE assertions are counted, not fatal: libFuzzer ends
    a run that found nothing with exit(), and JUCE's singletons and leak counters are then torn
    down in whatever order they were made, which says nothing about the plug-in. */
struct AssertionsFatal
{
    AssertionsFatal() { zk::checked::expectedAssertions = 0; }
    ~AssertionsFatal() { zk::checked::expectedAssertions = 1; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const AssertionsFatal duringThisInput;
    return runOne(data, size);
}
