#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** A progress bar on standard error, for work that takes long enough to wait for: drawn only when
    standard error is a terminal, first after a quarter of a second, then at most ten times a
    second; finish() wipes it, so the summary line takes its place. */
class Progress
{
public:
    explicit Progress(bool wanted);

    void start(const juce::String& label, juce::int64 total);
    void update(juce::int64 done);
    void finish();

private:
    bool enabled;
    bool shown = false;
    juce::String what;
    juce::int64 total = 1;
    juce::uint32 startedMs = 0, drawnMs = 0;
};

} // namespace render
