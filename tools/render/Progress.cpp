/*
 * Rewrites a single terminal line as work advances: start() resets the clock and the total,
 * update() redraws at intervals, and finish() erases the line.
 */
#include "Progress.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace render
{

Progress::Progress(bool wanted) : enabled(wanted && ::isatty(STDERR_FILENO) == 1) {}

void Progress::start(const juce::String& label, juce::int64 count)
{
    what = label.length() > 40 ? juce::String::fromUTF8("\xe2\x80\xa6") + label.getLastCharacters(39) : label;
    total = juce::jmax<juce::int64>(1, count);
    shown = false;
    startedMs = drawnMs = juce::Time::getMillisecondCounter();
}

void Progress::update(juce::int64 done)
{
    if (!enabled) return;
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned differences stay right when the millisecond counter wraps.
    if (now - startedMs < 250 || (shown && now - drawnMs < 100)) return;
    drawnMs = now;
    shown = true;
    constexpr int width = 30;
    const double share = juce::jlimit(0.0, 1.0, (double)done / (double)total);
    const int filled = (int)(share * width);
    juce::String bar;
    for (int i = 0; i < width; ++i)
        bar << (i < filled ? "#" : "-");
    const double elapsed = (now - startedMs) / 1000.0;
    // Assumes a steady pace: 25 % done after 3 s leaves 3 * 0.75 / 0.25 = 9 s.
    const double left = share > 0.0 ? elapsed * (1.0 - share) / share : 0.0;
    // The escape sequence after the text clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s [%s] %3d%%  %.0f s left \033[K", what.toRawUTF8(), bar.toRawUTF8(),
                 (int)(share * 100.0), std::ceil(left));
    std::fflush(stderr);
}

void Progress::finish()
{
    if (!shown) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown = false;
}

} // namespace render
