// What a session left open for days does to the heap through the plug-in: instances made and
// cleaned up (the process's last one, whose going shuts JUCE down inside the plug-in, and one
// beside a live instance) and the state saved and restored again and again (the host's moves on
// the ports carried into the saved block first), as the block and as the Base64 text earlier
// builds saved. Each leaves the blocks and bytes in use as they were: a leak of one small block a
// cycle shows as dozens of blocks over the cycles counted.

#include "Interposer.h"
#include "LilvRig.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace
{
using namespace lv2rig;
using namespace interposer;

struct Reading
{
    long blocks = 0, bytes = 0;
};

/** The heap in use once the plug-in's own threads (its message thread and timers) have gone
    quiet: two readings 20 ms apart that agree, or the last of 25. */
Reading settled()
{
    Reading last{liveBlocks.load(), liveBytes.load()};
    for (int i = 0; i < 25; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Reading now{liveBlocks.load(), liveBytes.load()};
        if (now.blocks == last.blocks && now.bytes == last.bytes) return now;
        last = now;
    }
    return last;
}

const std::string stateKey = std::string(uri) + ":State";

enum class Cycle
{
    lastInstance,  ///< make, run and clean up the only instance
    besideAnother, ///< the same beside an instance that stays
    savedBlock,    ///< save, restore the block, run, on one instance
    savedText,     ///< save, restore the block as Base64 text, run
};

struct Case
{
    const char* what;
    Cycle cycle;
    int count; ///< cycles counted after the warm-up
};
} // namespace

TEST(Lv2Heap, InstancesAndStateRoundTripsLeaveTheHeapAsItWas)
{
    const Case cases[] = {
        {"the last instance made and cleaned up", Cycle::lastInstance, 30},
        {"an instance made and cleaned up beside a live one", Cycle::besideAnother, 60},
        {"state saved and restored", Cycle::savedBlock, 200},
        {"state saved and restored from Base64 text", Cycle::savedText, 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        World w;
        ASSERT_NE(w.plugin, nullptr);
        Urids u;
        std::unique_ptr<Plugin> kept;
        if (c.cycle != Cycle::lastInstance)
        {
            kept = std::make_unique<Plugin>(w, u);
            ASSERT_NE(kept->instance, nullptr);
        }
        auto once = [&](int i)
        {
            if (c.cycle == Cycle::lastInstance || c.cycle == Cycle::besideAnother)
            {
                Plugin p(w, u);
                ASSERT_NE(p.instance, nullptr);
                p.control("mix") = (float)(i % 101);
                p.run(maxBlock);
                return;
            }
            Plugin& p = *kept;
            p.control("feedback") = (float)(i % 111);
            p.control("div") = (float)(i % 6);
            p.run(64);
            auto saved = p.save();
            ASSERT_EQ(saved.count(stateKey), 1u);
            auto value = saved.at(stateKey);
            if (c.cycle == Cycle::savedText)
            {
                const auto text =
                    juce::MemoryBlock(value.bytes.data(), value.bytes.size()).toBase64Encoding();
                value = {u.map(LV2_ATOM__String), {}};
                value.bytes.assign(text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() + 1);
            }
            ASSERT_EQ(p.restore(stateKey, value), LV2_STATE_SUCCESS);
            p.run(64);
        };

        tracking = true;
        for (int i = 0; i < 5; ++i) // first uses: URIDs, JUCE's and the C++ library's caches
            once(-1);
        const Reading before = settled();
        for (int i = 0; i < c.count; ++i)
            once(i);
        const Reading after = settled();
        tracking = false;
        std::cout << "[ heap     ] " << c.what << ": " << c.count << " cycles, "
                  << after.blocks - before.blocks << " blocks, " << after.bytes - before.bytes << " B\n";
        // a message or timer of the plug-in's threads in flight at one reading and not the other
        EXPECT_LE(after.blocks - before.blocks, 4);
        EXPECT_LE(after.bytes - before.bytes, 512);
    }
}
