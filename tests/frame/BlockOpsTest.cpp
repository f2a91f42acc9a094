// The frame's and the shell's whole-block passes against the per-sample rules they replace, for
// every length up to a few vector widths (so the AVX groups, the SSE2 groups and the plain tail all
// run) and inputs full of the values the rules exist for: NaN, infinities, denormal-small, huge.

#include "ZkBlockOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using zk::blockops::cleanInto;
using zk::blockops::mixOut;
using zk::blockops::sanitiseAndMeasure;

constexpr float inf = std::numeric_limits<float>::infinity();

/** Noise with a special value in about every third place. */
std::vector<float> awkward(int n, unsigned seed)
{
    // 1e-20f lies just below 1e-20 as a double, the float after it just above
    const float specials[] = {
        std::nanf(""), inf,    -inf,  1e-21f, -1e-21f, 1e-20f, -1e-20f, std::nextafter(1e-20f, 1.0f),
        64.0f,         -64.0f, 65.0f, -1e30f, 0.0f,    -0.0f,  1e-40f,  300.0f};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<float> v((size_t)n);
    for (auto& x : v)
        x = rng() % 3 == 0 ? specials[rng() % std::size(specials)] : d(rng);
    return v;
}

/** The input rule as the frame states it, on the sample as a double. */
double cleanRule(float x)
{
    const double v = x;
    if (!(std::abs(v) >= 1e-20)) return 0.0;
    return v < -64.0 ? -64.0 : (v > 64.0 ? 64.0 : v);
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST(BlockOps, CleaningGivesTheRuleForEverySampleAndThePeak)
{
    const float tiny = zk::blockops::tinyFloat(1e-20);
    for (int n = 0; n <= 40; ++n)
    {
        SCOPED_TRACE(n);
        const auto in = awkward(n, 7u + (unsigned)n);
        std::vector<double> a((size_t)n + 1, -1.0), b((size_t)n + 1, -1.0);
        const float peak = cleanInto(in.data(), a.data(), b.data(), n, tiny, 64.0f);
        double want = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double r = cleanRule(in[(size_t)i]);
            EXPECT_TRUE(sameBits(a[(size_t)i], r)) << i << ": " << in[(size_t)i] << " -> " << a[(size_t)i];
            EXPECT_TRUE(sameBits(b[(size_t)i], r)) << i;
            want = std::max(want, std::abs(r));
        }
        EXPECT_EQ(a[(size_t)n], -1.0) << "wrote past the end";
        EXPECT_EQ((double)peak, want);
    }
}

TEST(BlockOps, SanitisingZeroesOnlyNonFiniteSamplesAndMeasures)
{
    for (int n = 0; n <= 40; ++n)
    {
        SCOPED_TRACE(n);
        auto x = awkward(n, 99u + (unsigned)n);
        const auto before = x;
        double sum = 0.5; // added to, not replaced
        const float peak = sanitiseAndMeasure(x.data(), n, sum);
        double wantSum = 0.5, wantPeak = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float y = std::isfinite(before[(size_t)i]) ? before[(size_t)i] : 0.0f;
            EXPECT_EQ(x[(size_t)i], y) << i;
            wantSum += (double)y * y;
            wantPeak = std::max(wantPeak, (double)std::abs(y));
        }
        EXPECT_EQ((double)peak, wantPeak);
        EXPECT_NEAR(sum, wantSum, 1e-12 * wantSum); // added up in another order
    }
}

TEST(BlockOps, MixGivesTheFormulaSilencesOutOfRangePairsAndSumsTheSquaresWritten)
{
    struct Gains
    {
        double wet, g, G;
    };
    const Gains gains[] = {{0.28, 1.0, 1.0}, {1.0, 0.5, 1.0}, {0.0, 2.0, 0.3}, {0.7, 1e10, 1.0}};
    for (const auto& k : gains)
        for (int n = 0; n <= 24; ++n)
        {
            SCOPED_TRACE(testing::Message()
                         << "wet " << k.wet << ", g " << k.g << ", G " << k.G << ", n " << n);
            std::mt19937 rng(3u + (unsigned)n);
            std::uniform_real_distribution<double> d(-3.0, 3.0);
            std::vector<double> yL((size_t)n), yR((size_t)n), dL((size_t)n), dR((size_t)n);
            for (int i = 0; i < n; ++i)
            {
                yL[(size_t)i] = d(rng);
                yR[(size_t)i] = i % 7 == 3 ? std::nan("") : d(rng);
                dL[(size_t)i] = d(rng);
                dR[(size_t)i] = d(rng);
            }
            std::vector<float> outL((size_t)n + 1, -1.0f), outR((size_t)n + 1, -1.0f);
            bool inRange = true;
            double sum = 0.5; // added to
            const double peak = mixOut(yL.data(), yR.data(), dL.data(), dR.data(), outL.data(), outR.data(),
                                       n, k.wet, k.g, k.G, 1e9, inRange, sum);
            bool wantRange = true;
            double wantPeak = 0.0, wantSum = 0.5;
            for (int i = 0; i < n; ++i)
            {
                double l = (dL[(size_t)i] + k.wet * (yL[(size_t)i] - dL[(size_t)i])) * k.g * k.G;
                double r = (dR[(size_t)i] + k.wet * (yR[(size_t)i] - dR[(size_t)i])) * k.g * k.G;
                if (!(std::abs(l) < 1e9 && std::abs(r) < 1e9))
                {
                    l = r = 0.0;
                    wantRange = false;
                }
                EXPECT_EQ(outL[(size_t)i], (float)l) << i;
                EXPECT_EQ(outR[(size_t)i], (float)r) << i;
                wantPeak = std::max(wantPeak, std::max(std::abs(l), std::abs(r)));
                wantSum += l * l + r * r;
            }
            EXPECT_EQ(outL[(size_t)n], -1.0f) << "wrote past the end";
            EXPECT_EQ(inRange, wantRange);
            EXPECT_EQ(peak, wantPeak);
            // the squares of the samples written, summed in another order
            EXPECT_NEAR(sum, wantSum, 1e-12 * wantSum);
            // one channel: its squares alone (within the floats' rounding)
            double one = 0.0, wantOne = 0.0;
            std::vector<float> mono((size_t)n);
            mixOut(yL.data(), yR.data(), dL.data(), dR.data(), mono.data(), nullptr, n, k.wet, k.g, k.G, 1e9,
                   inRange, one);
            for (float x : mono)
                wantOne += (double)x * x;
            EXPECT_NEAR(one, wantOne, 1e-6 * wantOne);
        }
}
