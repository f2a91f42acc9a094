// The built LV2 bundle through a small lilv host: the ports against the processor's own
// parameters, the repeats timed by the host's transport, the song record moving on between the
// host's positions, the saved state restored into a fresh instance, and run() under automation
// counted for allocations and locks.

#include "Interposer.h"
#include "LilvRig.h"

#include <gtest/gtest.h>
// after GoogleTest (the X headers it brings in define None and Bool, which GoogleTest uses) and
// before any other JUCE header (it asks JUCE for the X declarations)
#include "ZkLv2Plugin.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <cmath>
#include <pthread.h>

// Checks the built bundle from the host's side against a processor made directly in the test, so
// that the description, the timing, the state and the sound are judged apart from each other. A
// World finds the plug-in, Urids supplies the URID map and a Plugin holds one running instance; a
// test writes control values, calls run() and reads the output buffers or the saved state. Most
// expectations come from this factory's parameters or from note arithmetic. The allocation and
// lock counters are shared by the whole process, so they are set to zero before a measurement.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace lv2rig;
using namespace interposer;

std::string text(const LilvNode* node)
{
    // The string is copied out of the node, so a caller may free the node straight after. A null
    // node reads as empty text, which lets a missing label or unit fail a comparison instead of
    // crashing.
    return node != nullptr ? lilv_node_as_string(node) : "";
}

/** The processor's block inside a stored state: magic, length, XML text. */
std::unique_ptr<juce::XmlElement> blockXml(const Plugin::Stored& stored)
{
    // Nine bytes are the least a block can have: four of magic, four of length and one after the
    // text. Testing the size first keeps the indexing in range.
    const auto& b = stored.bytes;
    if (b.size() < 9 || b[0] != 0x56 || b[1] != 0x43 || b[2] != 0x32 || b[3] != 0x21) return nullptr;
    // The length is little-endian: 2C 01 00 00 reads as 300, and the block must then be 309 bytes
    // long.
    const uint32_t length =
        (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
    // The sum is 32 bits wide, but a length large enough to wrap gives 0 to 8, and sizes that
    // small were turned away above.
    if (length + 9 != b.size()) return nullptr;
    // Only the counted bytes are parsed, without the one that follows them. Malformed XML gives
    // null, the same answer as a bad header.
    return juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(b.data() + 8), (int)length));
}

// Reads the first PARAM directly under the root whose id matches.
float savedValue(const juce::XmlElement& root, const char* id)
{
    for (auto* child : root.getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id) return (float)child->getDoubleAttribute("value");
    // NaN is near no number, so a parameter missing from the block fails the caller's EXPECT_NEAR,
    // even where the expected value is 0.
    return std::nanf("");
}

const std::string stateKey = std::string(uri) + ":State";
const char* const lv2Enabled = LV2_CORE_PREFIX "enabled"; // lv2:enabled (no macro in this LV2 release)
} // namespace

TEST(Lv2Bundle, DescribesADelayWithOneControlPortPerParameter)
{
    World w;
    // An assertion, since the remaining checks all use this pointer.
    ASSERT_NE(w.plugin, nullptr) << "no " << uri << " in " << ZK_LV2_DIR;
    const LilvPlugin* plugin = w.plugin;
    EXPECT_EQ(text(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))), LV2_CORE__DelayPlugin);
    // lilv hands over the name and the author as new nodes, which the caller frees; the class
    // above stays lilv's own.
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_EQ(text(name), "Orvale Delay Vell");
    lilv_node_free(name);
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    EXPECT_EQ(text(author), "Quellsound");
    lilv_node_free(author);
    // hosts that offer nothing (lv2file, lv2apply) can run it; the version is the product's 0.2.0
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, w.node(LV2_STATE__interface)));
    for (const auto& [property, value] :
         {std::pair{LV2_CORE__minorVersion, 2}, std::pair{LV2_CORE__microVersion, 0}})
    {
        LilvNodes* version = lilv_plugin_get_value(plugin, w.node(property));
        // Exactly one value, because only the first is compared: a second, conflicting version
        // would go unnoticed.
        ASSERT_EQ(lilv_nodes_size(version), 1u) << property;
        EXPECT_EQ(lilv_node_as_int(lilv_nodes_get_first(version)), value) << property;
        lilv_nodes_free(version);
    }
    // no empty URIs (tools resolve them to the description's own file): none given at all
    EXPECT_EQ(lilv_plugin_get_author_email(plugin), nullptr);
    EXPECT_EQ(lilv_plugin_get_author_homepage(plugin), nullptr);
    // every preset has a name
    LilvNodes* presets = lilv_plugin_get_related(plugin, w.node(LV2_PRESETS__Preset));
    LILV_FOREACH(nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // A preset's label may live in a file of its own that the bundle only refers to. Without
        // loading it the label query would find nothing, and text() would turn that into an empty
        // string.
        lilv_world_load_resource(w.world, preset);
        LilvNode* label = lilv_world_get(w.world, preset, w.node(LILV_NS_RDFS "label"), nullptr);
        EXPECT_FALSE(text(label).empty()) << text(preset);
        lilv_node_free(label);
    }
    lilv_nodes_free(presets);

    // the processor's own parameters, in order, are the first ports
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    const auto& parameters = processor->getParameters();
    const uint32_t n = (uint32_t)parameters.size();
    // The fixed count makes adding or removing a parameter a deliberate change here too. The seven
    // ports after the parameters are listed in others below.
    ASSERT_EQ(n, 5u);
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), n + 7);
    std::vector<float> minimum(n + 7), maximum(n + 7), initial(n + 7);
    // lilv writes one float per port into each array, so they are sized for all the ports and not
    // just for the parameters.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), initial.data());
    // Maps the processor's unit labels to LV2 unit URIs. The empty pair stands for a parameter
    // without a unit, whose port must then declare none.
    const std::map<juce::String, std::string> units{{"%", LV2_UNITS__pc}, {"Hz", LV2_UNITS__hz}, {"", ""}};
    for (uint32_t i = 0; i < n; ++i)
    {
        // The parameter's ID and range belong to the ranged type, not to the base type the
        // processor lists.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(parameters[(int)i]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(p->getParameterID().toStdString());
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        auto has = [&](const char* property)
        { return lilv_port_has_property(plugin, port, w.node(property)); };
        EXPECT_TRUE(lilv_port_is_a(plugin, port, w.node(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, w.node(LV2_CORE__InputPort)));
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), p->getParameterID().toStdString());
        LilvNode* portName = lilv_port_get_name(plugin, port);
        EXPECT_EQ(text(portName), p->getName(100).toStdString());
        lilv_node_free(portName);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ(minimum[i], range.start);
        EXPECT_EQ(maximum[i], range.end);
        EXPECT_FLOAT_EQ(initial[i],
                        p->convertFrom0to1(p->getDefaultValue())); // through the normalised default

        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr;
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*>(p) != nullptr;
        // The flags are compared both ways: a port that declares a property its parameter does not
        // call for fails just like one that lacks it.
        EXPECT_EQ(has(LV2_CORE__integer), isChoice || isSwitch);
        EXPECT_EQ(has(LV2_CORE__enumeration), isChoice);
        EXPECT_EQ(has(LV2_CORE__toggled), isSwitch);
        // a logarithmic mapping puts the geometric mean in the middle
        const bool logarithmic =
            !isChoice && !isSwitch && range.start > 0.0f &&
            std::abs(p->convertFrom0to1(0.5f) - std::sqrt(range.start * range.end)) < 1e-3f * range.end;
        // For a range of 500 to 20000 the middle must lie within 20 of 3162, the square root of
        // 500 times 20000; a linear mapping would put it at 10250. Ranges that start at zero are
        // left out, as their geometric mean is zero.
        EXPECT_EQ(has(LV2_PORT_PROPS__logarithmic), logarithmic);

        LilvNodes* unit = lilv_port_get_value(plugin, port, w.node(LV2_UNITS__unit));
        const std::string unitUri = unit != nullptr ? text(lilv_nodes_get_first(unit)) : "";
        lilv_nodes_free(unit);
        // Checked before at(), so that a label with no entry in the table is reported by name
        // instead of throwing.
        ASSERT_EQ(units.count(p->getLabel()), 1u) << p->getLabel();
        EXPECT_EQ(unitUri, units.at(p->getLabel()));

        // a choice: one scale point per option, labelled with its text
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        std::map<float, std::string> labels;
        LILV_FOREACH(scale_points, j, points)
        {
            const LilvScalePoint* point = lilv_scale_points_get(points, j);
            // Keyed by value, so the order of the points in the description does not matter. Two
            // points with one value collapse into one entry and show up in the size check.
            labels[lilv_node_as_float(lilv_scale_point_get_value(point))] =
                text(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        // For anything but a choice the list is empty, so such a port must have no scale points at
        // all.
        const auto options = isChoice ? p->getAllValueStrings() : juce::StringArray();
        ASSERT_EQ(labels.size(), (size_t)options.size());
        for (int k = 0; k < options.size(); ++k)
            EXPECT_EQ(labels[(float)k], options[k].toStdString()) << "option " << k;
    }

    // then the audio, the transport, the latency and the host's own switch
    struct Other
    {
        const char* symbol;
        // The port type first, then the direction: the designation lookup below takes the second
        // entry as the class to search.
        std::vector<const char*> kinds;
        const char* designation;
    };
    const Other others[] = {
        {"in_l", {LV2_CORE__AudioPort, LV2_CORE__InputPort}, nullptr},
        {"in_r", {LV2_CORE__AudioPort, LV2_CORE__InputPort}, nullptr},
        {"out_l", {LV2_CORE__AudioPort, LV2_CORE__OutputPort}, nullptr},
        {"out_r", {LV2_CORE__AudioPort, LV2_CORE__OutputPort}, nullptr},
        {"transport", {LV2_ATOM__AtomPort, LV2_CORE__InputPort}, LV2_CORE__control},
        {"latency", {LV2_CORE__ControlPort, LV2_CORE__OutputPort}, LV2_CORE__latency},
        {"enabled", {LV2_CORE__ControlPort, LV2_CORE__InputPort}, lv2Enabled},
    };
    // These ports follow the parameters directly: with five parameters, in_l is port 5, transport
    // 9, latency 10 and enabled 11.
    for (uint32_t k = 0; k < std::size(others); ++k)
    {
        const auto& o = others[k];
        SCOPED_TRACE(o.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, n + k);
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), o.symbol);
        for (const char* kind : o.kinds)
            EXPECT_TRUE(lilv_port_is_a(plugin, port, w.node(kind))) << kind;
        if (o.designation != nullptr)
        {
            // Hosts find these ports by their role and not by symbol, so the lookup must lead to
            // the very port at this index.
            const LilvPort* designated =
                lilv_plugin_get_port_by_designation(plugin, w.node(o.kinds[1]), w.node(o.designation));
            EXPECT_EQ(designated, port);
        }
    }
    EXPECT_TRUE(lilv_port_supports_event(plugin, lilv_plugin_get_port_by_index(plugin, n + 4),
                                         w.node(LV2_TIME__Position)));
    EXPECT_TRUE(lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, n + 5),
                                       w.node(LV2_CORE__reportsLatency)));
    EXPECT_EQ(initial[n + 6], 1.0f) << "enabled by default";
}

TEST(Lv2Plugin, PutsTheFirstRepeatWhereTheNoteAndTheHostTempoSay)
{
    struct Case
    {
        const char* what;
        float bpm; ///< 0: no transport from the host
        float note;
        size_t repeat; ///< samples from the impulse to its first repeat at 48 kHz
    };
    // A quarter note lasts 48000 * 60 / BPM samples and a dotted eighth three quarters of that. At
    // 120 BPM this is 24000 * 0.75 = 18000, at 100 BPM 28800 * 0.75 = 21600, and at 150 BPM a full
    // quarter is 19200.
    const Case cases[] = {
        {"no transport: 1/8 D at the fixed 120 BPM", 0.0f, 3.0f, 18000},
        {"100 BPM from the host: 1/8 D", 100.0f, 3.0f, 21600},
        {"150 BPM from the host: 1/4", 150.0f, 1.0f, 19200},
    };
    World w;
    ASSERT_NE(w.plugin, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets its own instance, so no tempo or delayed sound carries over from the case
        // before.
        Urids u;
        Plugin p(w, u);
        ASSERT_NE(p.instance, nullptr);
        p.control("div") = c.note;
        std::vector<float> left;
        for (uint32_t b = 0; b < 100; ++b) // the impulse at 40, then 60 blocks (640 ms)
        {
            // The beat is the time elapsed at the start of the block, in seconds, times the beats
            // per second, so the transport moves on exactly as far as the audio does. With no
            // tempo the sequence is emptied instead, and the plug-in hears of no transport.
            if (c.bpm > 0.0f)
                p.sendPosition(c.bpm, 1.0f, b * (double)maxBlock / rate * c.bpm / 60.0);
            else
                p.clearSequence();
            // The input buffers keep their contents between blocks. Without the clearing, the
            // impulse would come again in every block after the fortieth.
            for (auto* in : p.inputs)
                std::fill_n(in, maxBlock, 0.0f);
            if (b == 40) p.inputs[0][0] = p.inputs[1][0] = 1.0f; // after the heads have settled
            p.run(maxBlock);
            // Recording starts with the impulse's own block, so an index into left is the distance
            // from the impulse in samples.
            if (b >= 40) left.insert(left.end(), p.outputs[0], p.outputs[0] + maxBlock);
        }
        // Sample 0 is where the impulse went in; leaving it out keeps an undelayed copy from
        // winning. The strict comparison keeps the earliest of equal peaks.
        size_t peak = 1;
        for (size_t i = 1; i < left.size(); ++i)
            if (std::abs(left[i]) > std::abs(left[peak])) peak = i;
        // The tolerance is about 4 ms. The closest two expected positions, 18000 and 19200, are
        // 1200 samples apart, so a repeat timed for the wrong case cannot pass.
        EXPECT_NEAR((double)peak, (double)c.repeat, 200.0); // the tape's speed wanders a little
    }
}

TEST(Lv2Plugin, TellsTheProcessorTheSongAsItMovesOnBetweenTheHostsPositions)
{
    // One time:Position in the first block only, then none: the song record the processor shows
    // its editor moves on by each block, at the tempo and speed the host gave.
    struct Case
    {
        const char* what;
        bool sent;
        float bpm, speed;
        double beat;
    };
    const Case cases[] = {
        {"playing at 90 BPM from beat 8", true, 90.0f, 1.0f, 8.0},
        {"stopped at beat 3", true, 140.0f, 0.0f, 3.0},
        {"no transport at all", false, 0.0f, 0.0f, 0.0},
    };
    World w;
    ASSERT_NE(w.plugin, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Urids u;
        Plugin p(w, u);
        ASSERT_NE(p.instance, nullptr);
        auto& shell = static_cast<zk::lv2::Instance*>(lilv_instance_get_handle(p.instance))->processor();
        for (uint32_t b = 0; b < 6; ++b)
        {
            if (b == 0 && c.sent)
                p.sendPosition(c.bpm, c.speed, c.beat);
            else
                p.clearSequence();
            const uint32_t n = b % 2 == 0 ? maxBlock : 100; // blocks of different lengths
            p.run(n);
            const double before = (double)((b + 1) / 2) * maxBlock + (double)(b / 2) * 100; // samples run
            const double ppq = c.beat + before / rate * c.bpm / 60.0 * c.speed;
            EXPECT_FLOAT_EQ(shell.hostBpm.load(), c.sent ? c.bpm : 120.0f) << "block " << b;
            EXPECT_EQ(shell.hostPlaying.load(), c.sent && c.speed != 0.0f) << "block " << b;
            EXPECT_EQ(shell.hostHasPosition.load(), c.sent) << "block " << b;
            EXPECT_NEAR(shell.hostPpq.load(), c.sent ? ppq : 0.0, 1e-9) << "block " << b;
        }
    }
}

TEST(Lv2Plugin, RestoresASavedStateIntoAFreshInstance)
{
    World w;
    ASSERT_NE(w.plugin, nullptr);
    Urids u;
    struct Value
    {
        const char* symbol;
        float value;
    };
    const Value values[] = {
        {"div", 1.0f}, {"feedback", 80.0f}, {"highcut", 2500.0f}, {"mix", 50.0f}, {"bypass", 0.0f}};

    Plugin a(w, u);
    ASSERT_NE(a.instance, nullptr);
    for (const auto& v : values)
        a.control(v.symbol) = v.value;
    // Control ports are read in run(), so the values must go through some blocks before the state
    // is taken.
    for (int b = 0; b < 4; ++b)
        a.run(maxBlock);
    // as a host saves a session: the port values and the plug-in's own state
    LilvState* state = lilv_state_new_from_instance(
        w.plugin, a.instance, &u.mapFeature, nullptr, nullptr, nullptr, nullptr,
        [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void*
        {
            auto& plugin = *static_cast<Plugin*>(data);
            *size = sizeof(float);
            *type = plugin.urids.map(LV2_ATOM__Float);
            // lilv gets the address of the port's own float, with the size and type set above. The
            // type comes from the same URID map that was passed to lilv, or it could not be turned
            // back into a URI.
            return &plugin.control(symbol);
        },
        &a, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, a.featureList.data());
    ASSERT_NE(state, nullptr);
    // Saved a second time without lilv's state object, to look at the raw bytes under the
    // plug-in's key.
    const auto saved = a.save();
    ASSERT_EQ(saved.count(stateKey), 1u);
    const auto& block = saved.at(stateKey);
    EXPECT_EQ(block.type, u.map(LV2_ATOM__Chunk));
    const auto xml = blockXml(block);
    ASSERT_NE(xml, nullptr) << "not the processor's state block";
    EXPECT_EQ(xml->getTagName(), "ZKPLUGIN");
    // The tolerance grows with the value, as parameters pass through a normalised range: 0.08 for
    // a feedback of 80, 2.5 for a high cut of 2500, and 0.001 for values up to 1.
    for (const auto& v : values)
        EXPECT_NEAR(savedValue(*xml, v.symbol), v.value, 1e-3f * std::max(1.0f, v.value)) << v.symbol;

    // into a fresh instance, as the host reopens the session
    Plugin b(w, u);
    ASSERT_NE(b.instance, nullptr);
    lilv_state_restore(
        state, b.instance,
        [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t)
        {
            // Only values the size of a float are copied into a port.
            if (size == sizeof(float)) std::memcpy(&static_cast<Plugin*>(data)->control(symbol), value, size);
        },
        &b, 0, b.featureList.data());
    lilv_state_free(state);
    // The ports are compared exactly, since their floats are handed back without any conversion.
    for (const auto& v : values)
        EXPECT_EQ(b.control(v.symbol), v.value) << v.symbol;
    // The restored state and the restored port values now meet in run(). If they disagreed, or a
    // value drifted on the way through, the block saved next would differ.
    for (int k = 0; k < 4; ++k)
        b.run(maxBlock);
    const auto again = b.save();
    ASSERT_EQ(again.count(stateKey), 1u);
    EXPECT_EQ(again.at(stateKey).bytes, block.bytes) << "the restored instance saves another block";

    // a session saved by the earlier build: the same block, Base64 text under the same key
    Plugin c(w, u);
    ASSERT_NE(c.instance, nullptr);
    const auto base64 = juce::MemoryBlock(block.bytes.data(), block.bytes.size()).toBase64Encoding();
    Plugin::Stored old{u.map(LV2_ATOM__String), {}};
    // The extra byte is the terminating zero, which the UTF-8 byte count leaves out but an atom
    // string includes.
    old.bytes.assign(base64.toRawUTF8(), base64.toRawUTF8() + base64.getNumBytesAsUTF8() + 1);
    EXPECT_EQ(c.restore(stateKey, old), LV2_STATE_SUCCESS);
    // No run() comes between restoring and saving, so the text alone must bring back the same
    // block, byte for byte.
    EXPECT_EQ(c.save().at(stateKey).bytes, block.bytes);
    // a value of another type is refused
    EXPECT_EQ(c.restore(stateKey, {u.map(LV2_ATOM__Int), {1, 0, 0, 0}}), LV2_STATE_ERR_BAD_TYPE);
}

TEST(Lv2Plugin, NeverAllocatesOrLocksInRunUnderAutomation)
{
    // the counters see what the counted thread does (else this test would pass for nothing)
    {
        // Calling through a volatile pointer keeps the compiler from dropping an allocation whose
        // memory is never used.
        void* (*volatile allocate)(size_t) = malloc;
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        void* p;
        {
            // Counting lasts for this scope only. The unlock and the free stay outside, so exactly
            // one allocation and one lock are expected.
            const Counted counted;
            p = allocate(16);
            pthread_mutex_lock(&mutex);
        }
        pthread_mutex_unlock(&mutex);
        free(p);
        // exchange() reads the counter and clears it in one step, so the check leaves nothing
        // behind for the measurement below.
        ASSERT_EQ(allocations.exchange(0), 1);
        ASSERT_EQ(locks.exchange(0), 1);
    }

    World w;
    ASSERT_NE(w.plugin, nullptr);
    Urids u;
    u.map(LV2_TIME__Position); // every URID the host needs, made before counting
    Plugin p(w, u);
    ASSERT_NE(p.instance, nullptr);
    // One block with a transport position runs before the counters are cleared, so that setting up
    // the instance and its first run are not counted.
    p.sendPosition(120.0f, 1.0f, 0.0);
    p.run(maxBlock);
    allocations = 0;
    locks = 0;

    // every control moving every block, the tempo and the host's switch changing, odd block sizes
    juce::Random random(7);
    for (uint32_t b = 0; b < 3000; ++b)
    {
        // The controls change at different paces, so their combinations vary: the note every 7
        // blocks, bypass every 200, the host's switch every 300, the others with every block.
        p.control("div") = (float)((b / 7) % 6);
        p.control("feedback") = 110.0f * (float)(b % 100) / 100.0f;
        // An exponential sweep from 500 up to about 18600, starting over every 50 blocks.
        p.control("highcut") = 500.0f * std::pow(40.0f, (float)(b % 50) / 50.0f);
        p.control("mix") = (float)(b % 101);
        p.control("bypass") = (float)((b / 200) % 2);
        p.control("enabled") = (float)((b / 300 + 1) % 2);
        // The position advances a quarter of a beat a block whatever the tempo, so the plug-in
        // also meets a transport that does not match the audio's pace.
        p.sendPosition(60.0f + (float)(b % 120), 1.0f, b * 0.25);
        for (auto* in : p.inputs)
            for (uint32_t i = 0; i < maxBlock; ++i)
                in[i] = random.nextFloat() - 0.5f;
        // Every third block is full; the others have 1 to maxBlock samples, never zero.
        const uint32_t n = b % 3 == 0 ? maxBlock : 1 + (uint32_t)random.nextInt((int)maxBlock);
        // Made after the host's own work and destroyed at the end of the iteration, so only run()
        // is counted. The counters add up over all the blocks, and one allocation anywhere fails
        // the test.
        const Counted counted;
        p.run(n);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(locks.load(), 0);
}

TEST(Lv2Plugin, GivesTheSameSoundWhateverAudioBuffersTheHostShares)
{
    // The same input and control moves (feedback, bypass, the host's switch) through instances whose
    // audio ports are connected as hosts may connect them: each to its own buffer (the reference),
    // in place, crossed (each output on the other side's input), both outputs on one buffer (it
    // ends up with the right side), one output not connected.
    enum Wiring
    {
        own,
        inPlace,
        crossed,
        oneOutput,
        leftOnly
    };
    // The separate buffers must come first: the later wirings are compared with what that pass
    // recorded.
    const std::pair<Wiring, const char*> wirings[] = {{own, "own buffers"},
                                                      {inPlace, "in place"},
                                                      {crossed, "crossed"},
                                                      {oneOutput, "both outputs on one buffer"},
                                                      {leftOnly, "right output not connected"}};
    World w;
    ASSERT_NE(w.plugin, nullptr);
    constexpr uint32_t n = 64, blocks = 400;
    std::vector<float> reference[2];
    for (const auto& [wiring, what] : wirings)
    {
        SCOPED_TRACE(what);
        Urids u;
        Plugin p(w, u);
        ASSERT_NE(p.instance, nullptr);
        const uint32_t inL = p.index.at("in_l"), inR = p.index.at("in_r");
        const uint32_t outL = p.index.at("out_l"), outR = p.index.at("out_r");
        std::vector<float> a(n), b(n), c(n), d(n);
        float *in[2] = {a.data(), b.data()}, *out[2] = {c.data(), d.data()};
        // Here each output overwrites its own input, which is why both inputs are filled again
        // before every block.
        if (wiring == inPlace)
        {
            out[0] = a.data();
            out[1] = b.data();
        }
        // Writing the left output destroys the right input and the other way round, so a channel
        // finished before the other's input is read would change the sound.
        if (wiring == crossed)
        {
            out[0] = b.data();
            out[1] = a.data();
        }
        if (wiring == oneOutput) out[0] = out[1] = c.data();
        if (wiring == leftOnly) out[1] = nullptr;
        // LV2 lets a host connect ports again between runs; these calls put the test's buffers in
        // place before the first block.
        lilv_instance_connect_port(p.instance, inL, in[0]);
        lilv_instance_connect_port(p.instance, inR, in[1]);
        lilv_instance_connect_port(p.instance, outL, out[0]);
        lilv_instance_connect_port(p.instance, outR, out[1]);
        // The same seed for every wiring, so that each instance hears the same noise.
        juce::Random random(3);
        std::vector<float> got[2];
        for (uint32_t k = 0; k < blocks; ++k)
        {
            // The moves fall at separate times: feedback rises at block 200, bypass holds from 250
            // to 299, and the host's switch is off from 330 to 359. Each change and each return is
            // thus part of the comparison.
            p.control("feedback") = k < 200 ? 50.0f : 80.0f;
            p.control("bypass") = k >= 250 && k < 300 ? 1.0f : 0.0f;
            p.control("enabled") = k >= 330 && k < 360 ? 0.0f : 1.0f;
            for (uint32_t i = 0; i < n; ++i)
            {
                a[i] = random.nextFloat() - 0.5f;
                b[i] = (random.nextFloat() - 0.5f) * 0.3f;
            }
            p.run(n);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* o = out[ch];
                // Copied at once, because the next block's input may overwrite a shared buffer. An
                // output that is not connected records nothing.
                if (o != nullptr) got[ch].insert(got[ch].end(), o, o + n);
            }
        }
        if (wiring == own)
        {
            reference[0] = got[0];
            reference[1] = got[1];
            continue;
        }
        // With one shared buffer both recordings hold the right side, so there is no left to
        // compare. The other comparisons are exact, sample by sample, as sharing buffers must not
        // change even the rounding.
        if (wiring != oneOutput)
        {
            EXPECT_EQ(got[0], reference[0]) << "left";
        }
        // The right side was not connected in this wiring; the left alone must still match the
        // stereo reference.
        if (wiring != leftOnly)
        {
            EXPECT_EQ(got[1], reference[1]) << "right";
        }
    }
}
