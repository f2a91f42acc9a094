// The engine runs a block through a two-lane loop where it can and through the plain per-sample loop
// otherwise, and leaves out the control steps that rest; every way must give the same bits, and so
// must the two-lane loop's SSE2 build (the one the Windows build runs) where the processor has AVX.
// Every flavour and mode, with settings that move while the sound plays (glides, crossfades, hold,
// ducking, modulation, width, flavour changes), at host blocks of any length.

#include "DelayRig.h"

#include <gtest/gtest.h>

using namespace delaytest;
namespace ix = delay::idx;
using P = delay::EngineProbe;

namespace
{
struct Move
{
    int atBlock; ///< host block of 128 samples from which the change holds
    int index;
    float value;
};

enum class Loop
{
    plain,
    lanes,    ///< the fastest the processor runs: AVX builds (and the split loop) where it has AVX
    lanesSse2 ///< the SSE2 build of the two-lane loop
};

/** Raw output of both channels for 2 s of noise, in host chunks of 128, with the changes applied. */
std::vector<double> render(Settings s, const std::vector<Move>& moves, Loop loop, std::uint32_t seed)
{
    RawEngine e;
    e.prepare(fs48, 4096, 2);
    P::usePlainLoop(e, loop == Loop::plain);
    P::useAvx(e, loop != Loop::lanesSse2);
    const int blocks = 750;
    const auto inL = noise(blocks * 128, seed, 0.9f), inR = noise(blocks * 128, seed + 1, 0.9f);
    std::vector<double> out;
    out.reserve((size_t)blocks * 256);
    std::vector<double> L(128), R(128);
    zk::HostInfo host;
    for (int b = 0; b < blocks; ++b)
    {
        for (const auto& mv : moves)
            if (mv.atBlock == b) s.set(mv.index, mv.value);
        e.use(s.data(), host);
        for (int i = 0; i < 128; ++i)
        {
            // silence for a while in the middle, so that the ducking lets go and tails ring
            const bool quiet = b >= 400 && b < 500;
            L[(size_t)i] = quiet ? 0.0 : inL[(size_t)(b * 128 + i)];
            R[(size_t)i] = quiet ? 0.0 : inR[(size_t)(b * 128 + i)];
        }
        e.run(L.data(), R.data(), 128);
        out.insert(out.end(), L.begin(), L.end());
        out.insert(out.end(), R.begin(), R.end());
    }
    return out;
}
} // namespace

TEST(DelayPaths, TwoLaneLoopGivesTheBitsOfThePlainLoop)
{
    struct Scenario
    {
        const char* name;
        std::vector<Move> moves;
    };
    const Scenario scenarios[] = {
        {"steady", {}},
        {"time, feedback and corners move",
         {{100, ix::time, 120}, {130, ix::feedback, 95}, {160, ix::highcut, 2500}, {200, ix::lowcut, 400}}},
        {"width, ducking, modulation",
         {{50, ix::width, 160}, {90, ix::duck, 70}, {120, ix::moddepth, 60}, {300, ix::modrate, 4}}},
        {"hold on and off, time moved while holding",
         {{150, ix::hold, 1}, {250, ix::time, 90}, {350, ix::hold, 0}}},
        {"flavour changes",
         {{100, ix::flavour, 0}, {160, ix::flavour, 2}, {220, ix::flavour, 3}, {300, ix::flavour, 1}}},
        {"mode changes", {{100, ix::mode, 1}, {200, ix::mode, 2}, {300, ix::mode, 0}}},
        {"loud feedback", {{10, ix::feedback, 110}, {20, ix::lowcut, 20}, {20, ix::highcut, 20000}}},
    };
    for (int flavour = 0; flavour < 4; ++flavour)
        for (int mode = 0; mode < 3; ++mode)
            for (const auto& sc : scenarios)
            {
                SCOPED_TRACE(testing::Message()
                             << "flavour " << flavour << ", mode " << mode << ", " << sc.name);
                const auto s = Settings()
                                   .set(ix::flavour, (float)flavour)
                                   .set(ix::mode, (float)mode)
                                   .set(ix::time, 60)
                                   .set(ix::feedback, 70)
                                   .set(ix::spread, -40);
                const auto plain = render(s, sc.moves, Loop::plain, 31);
                for (const Loop loop : {Loop::lanes, Loop::lanesSse2})
                {
                    SCOPED_TRACE(loop == Loop::lanes ? "fastest build" : "SSE2 build");
                    const auto lanes = render(s, sc.moves, loop, 31);
                    ASSERT_EQ(plain.size(), lanes.size());
                    size_t differ = 0, first = 0;
                    for (size_t i = 0; i < plain.size(); ++i)
                        if (!(plain[i] == lanes[i])) first = differ++ == 0 ? i : first;
                    EXPECT_EQ(differ, 0u)
                        << "first at " << first << ": " << plain[first] << " vs " << lanes[first];
                }
            }
}

TEST(DelayPaths, ControlStepsLeftOutAtRestGiveTheBitsOfStepsWorkedOut)
{
    // A control block leaves out the steps whose values rest at their targets (flavour fade, glides,
    // loop filter corners, ducking); worked out in full they give the same values, so the output is
    // the same bit for bit, at any host block length and across settings that move, glide and
    // settle again.
    struct Move
    {
        int atSample;
        int index;
        float value;
    };
    struct Scenario
    {
        const char* name;
        std::vector<Move> moves;
    };
    const Scenario scenarios[] = {
        {"Vell's settings, nothing moves", {}},
        {"feedback, width and corners move and settle",
         {{9000, ix::feedback, 95},
          {9000, ix::width, 150},
          {30001, ix::highcut, 2500},
          {50000, ix::lowcut, 400}}},
        {"flavours switch", {{12000, ix::flavour, 0}, {40000, ix::flavour, 2}, {70000, ix::flavour, 1}}},
        {"ducking on and off", {{5000, ix::duck, 80}, {60000, ix::duck, 0}}},
        {"modulation on and off, ping-pong",
         {{7000, ix::moddepth, 50}, {20000, ix::mode, 1}, {50000, ix::moddepth, 0}}},
        {"hold on and off, tempo moved",
         {{15000, ix::hold, 1}, {40000, ix::hold, 0}, {41000, ix::tempo, 97}}},
    };
    const int blockSizes[] = {1, 16, 37, 64, 100, 128};
    const int total = 96000;
    const auto inL = noise(total, 5, 0.8f), inR = noise(total, 6, 0.8f);
    auto render = [&](const Scenario& sc, int blockSize, bool inFull)
    {
        RawEngine e;
        e.prepare(fs48, 4096, 2);
        P::everyStepInFull(e, inFull);
        auto s = Settings::vell().set(ix::sync, 0).set(ix::time, 90);
        std::vector<double> out;
        out.reserve((size_t)total * 2);
        std::vector<double> L((size_t)blockSize), R((size_t)blockSize);
        for (int at = 0; at < total; at += blockSize)
        {
            const int n = std::min(blockSize, total - at);
            for (const auto& mv : sc.moves)
                if (mv.atSample >= at && mv.atSample < at + n) s.set(mv.index, mv.value);
            e.use(s.data());
            for (int i = 0; i < n; ++i)
            {
                // a stretch of silence, so that the ducking lets go and the tails ring out
                const bool quiet = at + i >= 60000 && at + i < 80000;
                L[(size_t)i] = quiet ? 0.0 : inL[(size_t)(at + i)];
                R[(size_t)i] = quiet ? 0.0 : inR[(size_t)(at + i)];
            }
            e.run(L.data(), R.data(), n);
            out.insert(out.end(), L.begin(), L.begin() + n);
            out.insert(out.end(), R.begin(), R.begin() + n);
        }
        return out;
    };
    for (const auto& sc : scenarios)
        for (int blockSize : blockSizes)
        {
            SCOPED_TRACE(testing::Message() << sc.name << ", host blocks of " << blockSize);
            const auto full = render(sc, blockSize, true);
            const auto leftOut = render(sc, blockSize, false);
            ASSERT_EQ(full.size(), leftOut.size());
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < full.size(); ++i)
                if (!(full[i] == leftOut[i])) first = differ++ == 0 ? i : first;
            EXPECT_EQ(differ, 0u) << "first at " << first << ": " << full[first] << " vs " << leftOut[first];
        }
}
