// Orvale Delay's LV2 bundle through the small lilv host: run() never allocates or locks while
// every one of its eighteen controls moves.

#include "Interposer.h"
#include "LilvRig.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
using namespace lv2rig;
using namespace interposer;

constexpr const char* fullUri = "urn:quellsound:orvale-delay";

/** Each control's range, as the bundle gives it. */
struct Range
{
    float lo, hi;
};

std::map<std::string, Range> rangesOf(World& w)
{
    const uint32_t count = lilv_plugin_get_num_ports(w.plugin);
    std::vector<float> lo(count), hi(count);
    lilv_plugin_get_port_ranges_float(w.plugin, lo.data(), hi.data(), nullptr);
    std::map<std::string, Range> ranges;
    for (uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, i);
        if (lilv_port_is_a(w.plugin, port, w.node(LV2_CORE__ControlPort)) &&
            lilv_port_is_a(w.plugin, port, w.node(LV2_CORE__InputPort)))
            ranges[lilv_node_as_string(lilv_port_get_symbol(w.plugin, port))] = {lo[i], hi[i]};
    }
    return ranges;
}
} // namespace

TEST(Lv2FullEdition, NeverAllocatesOrLocksInRunWhileEveryControlMoves)
{
    World w(ZK_FULL_LV2_DIR, fullUri);
    ASSERT_NE(w.plugin, nullptr);
    const auto ranges = rangesOf(w);
    ASSERT_EQ(ranges.size(), 19u); // eighteen settings and the host's own switch
    Urids u;
    u.map(LV2_TIME__Position);
    Plugin p(w, u);
    ASSERT_NE(p.instance, nullptr);
    p.sendPosition(120.0f, 1.0f, 0.0);
    p.run(maxBlock);
    allocations = 0;
    locks = 0;

    // every control to a new place within its range every block (each switch and list every
    // few blocks: a flavour's fade, hold captured and let go), the tempo moving, odd block sizes
    juce::Random random(11);
    for (uint32_t b = 0; b < 3000; ++b)
    {
        for (const auto& [symbol, range] : ranges)
            p.control(symbol) = range.lo + (range.hi - range.lo) * random.nextFloat();
        p.sendPosition(60.0f + (float)(b % 120), 1.0f, b * 0.25);
        for (auto* in : p.inputs)
            for (uint32_t i = 0; i < maxBlock; ++i)
                in[i] = random.nextFloat() - 0.5f;
        const uint32_t n = b % 3 == 0 ? maxBlock : 1 + (uint32_t)random.nextInt((int)maxBlock);
        const Counted counted;
        p.run(n);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(locks.load(), 0);
    for (auto* out : p.outputs)
        for (uint32_t i = 0; i < maxBlock; ++i)
            ASSERT_TRUE(std::isfinite(out[i]));
}
