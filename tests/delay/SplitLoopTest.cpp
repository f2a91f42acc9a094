// Blocks of every flavour whose heads read only what was written before the block go through a loop
// split into passes (AVX processors only); it must give the bits of the plain loop and of the
// two-lane loop, steady or not, including where the write head wraps round the line, with blocks of
// odd lengths, loud feedback that the limiter holds, and heads close enough that the split does not
// apply.

#include "DelayRig.h"

#include <gtest/gtest.h>

using namespace delaytest;
namespace ix = delay::idx;
using P = delay::EngineProbe;

namespace
{
enum class Loop
{
    plain,
    lanes,
    split
};

/** Raw output of both channels for `seconds` of noise in run() calls of the given lengths (cycled),
    with the feedback and the time moved at the given call numbers. */
std::vector<double> render(const Settings& start, Loop loop, double seconds, const std::vector<int>& calls,
                           int moveAt, float feedback, float timeMs)
{
    RawEngine e;
    e.prepare(fs48, 4096, 2);
    P::usePlainLoop(e, loop == Loop::plain);
    P::useSplitLoop(e, loop == Loop::split);
    Settings s = start;
    const int total = (int)(seconds * fs48);
    const auto inL = noise(total, 5, 0.9f), inR = noise(total, 6, 0.9f);
    std::vector<double> out;
    out.reserve((size_t)total * 2);
    std::vector<double> L(128), R(128);
    int at = 0;
    for (int c = 0; at < total; ++c)
    {
        if (c == moveAt) s.set(ix::feedback, feedback).set(ix::time, timeMs);
        e.use(s.data());
        const int n = std::min(calls[(size_t)c % calls.size()], total - at);
        for (int i = 0; i < n; ++i)
        {
            L[(size_t)i] = inL[(size_t)(at + i)];
            R[(size_t)i] = inR[(size_t)(at + i)];
        }
        e.run(L.data(), R.data(), n);
        out.insert(out.end(), L.begin(), L.begin() + n);
        out.insert(out.end(), R.begin(), R.begin() + n);
        at += n;
    }
    return out;
}

size_t differing(const std::vector<double>& a, const std::vector<double>& b)
{
    size_t n = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += !(a[i] == b[i]);
    return n;
}
} // namespace

TEST(DelaySplitLoop, GivesTheBitsOfThePlainAndTwoLaneLoops)
{
    struct Case
    {
        const char* name;
        int flavour, mode;
        float timeMs, feedback;
        std::vector<int> calls;
        int moveAt;
        float feedbackAfter, timeAfter;
        double seconds;
    };
    const Case cases[] = {
        // a 524288-sample line at 48 kHz: 12 s wrap the write head round it
        {"Tape, long run past the line's end", delay::tape, delay::stereo, 250, 42, {128}, -1, 0, 0, 12.0},
        {"Digital, odd control blocks", delay::digital, delay::dual, 80, 60, {37, 128, 1, 99}, -1, 0, 0, 2.0},
        {"Tape, loud feedback held by the limiter",
         delay::tape,
         delay::stereo,
         40,
         105,
         {128, 64},
         -1,
         0,
         0,
         2.0},
        // 2 ms heads are nearer than a control block: those blocks keep the two-lane loop
        {"Digital, heads closer than a block",
         delay::digital,
         delay::stereo,
         2,
         70,
         {128},
         200,
         50,
         300,
         2.0},
        {"Tape, feedback and time move", delay::tape, delay::dual, 120, 30, {128, 17}, 150, 90, 30, 3.0},
        // ping-pong, width and ducking keep the block from being steady: ramps in every pass
        {"Tape, ping-pong, not steady", delay::tape, delay::pingPong, 90, 60, {128, 33}, 100, 80, 200, 3.0},
        {"Digital, ping-pong, not steady",
         delay::digital,
         delay::pingPong,
         70,
         40,
         {64, 128},
         90,
         95,
         45,
         2.0},
        {"Analog, odd blocks", delay::analog, delay::stereo, 150, 70, {128, 37}, -1, 0, 0, 2.0},
        {"Diffuse, loud feedback", delay::diffuse, delay::dual, 110, 100, {128}, -1, 0, 0, 2.0},
        {"Diffuse, ping-pong", delay::diffuse, delay::pingPong, 100, 50, {128, 64}, 60, 90, 40, 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = Settings()
                           .set(ix::flavour, (float)c.flavour)
                           .set(ix::mode, (float)c.mode)
                           .set(ix::sync, 0)
                           .set(ix::time, c.timeMs)
                           .set(ix::feedback, c.feedback)
                           .set(ix::lowcut, 120)
                           .set(ix::highcut, 7000)
                           .set(ix::spread, 30)
                           .set(ix::width, c.mode == delay::pingPong ? 150.0f : 100.0f)
                           .set(ix::duck, c.mode == delay::pingPong ? 50.0f : 0.0f);
        const auto plain = render(s, Loop::plain, c.seconds, c.calls, c.moveAt, c.feedbackAfter, c.timeAfter);
        const auto lanes = render(s, Loop::lanes, c.seconds, c.calls, c.moveAt, c.feedbackAfter, c.timeAfter);
        const auto split = render(s, Loop::split, c.seconds, c.calls, c.moveAt, c.feedbackAfter, c.timeAfter);
        EXPECT_EQ(differing(plain, lanes), 0u);
        EXPECT_EQ(differing(plain, split), 0u);
    }
}
