// A small LV2 host for measuring plug-ins: loads one plug-in through lilv, gives it what a real host
// gives (urid map and unmap, options with the sample rate and block lengths, bounded block length,
// the song's tempo as a time:Position on its atom input), sets its control ports to their defaults
// and to any SYMBOL=VALUE given, and runs it on noise in fixed host blocks.
//
//   lv2_bench URI [--block N] [--rate HZ] [--seconds S] [--runs R] [--count] [--impulse] [SYMBOL=VALUE ...]
//
//   (default)  R runs of S seconds of audio after one second of warm-up; prints the median, least
//              and most ns per frame (a frame is one sample of every audio channel)
//   --count    one pass of S seconds with callgrind collecting only inside the plug-in's run();
//              meant for valgrind --tool=callgrind --collect-atstart=no
//   --impulse  one impulse, then prints where the largest later output sample lies, in ms (to match
//              the delay times of plug-ins whose time control has no unit)
//
// The output is one line of KEY=VALUE pairs for benchmarks/lv2-bench.sh to read.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
/** urid:map and urid:unmap over one list of URIs. */
struct Urids
{
    // The position in this list is the id: entry 0 has id 1. Entries are only ever appended, so an
    // id, once handed out, keeps its meaning.
    std::vector<std::string> uris;
    // Both features carry this object's address as their handle, so the object has to stay in
    // place, uncopied, for as long as a plug-in may call them.
    LV2_URID_Map map{this, &Urids::mapUri};
    LV2_URID_Unmap unmap{this, &Urids::unmapUrid};

    // Looks the URI up by a linear search and appends it when it is new. Ids start at 1 because
    // LV2 reserves 0 for "no id": the first URI mapped gets 1, the second 2, and mapping the first
    // again returns 1.
    static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri)
    {
        auto& u = static_cast<Urids*>(h)->uris;
        for (size_t i = 0; i < u.size(); ++i)
            if (u[i] == uri) return (LV2_URID)(i + 1);
        u.emplace_back(uri);
        return (LV2_URID)u.size();
    }
    // Gives null for 0 and for ids past the end of the list, which were never handed out.
    static const char* unmapUrid(LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto& u = static_cast<Urids*>(h)->uris;
        return id >= 1 && id <= u.size() ? u[id - 1].c_str() : nullptr;
    }
    LV2_URID operator()(const char* uri) { return mapUri(this, uri); }
};

// An atom port found during the port scan. prepareAtoms rewrites its buffer before each block.
struct AtomPort
{
    uint32_t index;
    bool input;
    // The 64-bit elements give the alignment that LV2 atoms require; the port scan makes 8192 of
    // them, which is 65536 bytes.
    std::vector<uint64_t> buffer; // 8-byte aligned
};

// Reports on stderr, which keeps stdout for the KEY=VALUE line, and ends the process with status
// 1.
[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "lv2_bench: %s\n", why.c_str());
    std::exit(1);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: lv2_bench URI [--block N] [--rate HZ] [--seconds S] [--runs R] [--count] "
             "[--impulse] [SYMBOL=VALUE ...]");
    const char* uri = argv[1];
    int block = 512, runs = 7;
    double rate = 48000.0, seconds = 2.0;
    bool count = false, impulse = false;
    std::vector<std::pair<std::string, float>> sets;
    // The URI is argument 1, so options start at 2. An argument that is no known switch counts as
    // a control setting if it has a '=' after at least one character.
    for (int a = 2; a < argc; ++a)
    {
        const std::string arg = argv[a];
        // Moves the loop's own index on, so the value it returns is not read again as an argument.
        auto next = [&]() -> const char*
        {
            if (a + 1 >= argc) fail("missing value after " + arg);
            return argv[++a];
        };
        if (arg == "--block")
            block = std::atoi(next());
        else if (arg == "--rate")
            rate = std::atof(next());
        else if (arg == "--seconds")
            seconds = std::atof(next());
        else if (arg == "--runs")
            runs = std::atoi(next());
        else if (arg == "--count")
            count = true;
        else if (arg == "--impulse")
            impulse = true;
        else if (const auto eq = arg.find('='); eq != std::string::npos && eq > 0)
            sets.emplace_back(arg.substr(0, eq), (float)std::atof(arg.c_str() + eq + 1));
        else
            fail("unknown argument " + arg);
    }
    // Text that is no number becomes 0 in atoi and atof and is turned away here. The negated
    // comparisons also catch NaN, which "seconds <= 0" would let through.
    if (block < 1 || block > 65536 || runs < 1 || !(seconds > 0.0) || !(rate > 0.0)) fail("bad numbers");

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uriNode = lilv_new_uri(world, uri);
    // The plug-in belongs to the world, so it is not freed separately and is usable only until
    // lilv_world_free.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
    if (plugin == nullptr) fail(std::string("no plug-in ") + uri + " on LV2_PATH");

    Urids urid;
    // The options below hold pointers to these variables, so they must outlive the instance.
    // sequenceSize equals the byte size of each atom buffer (8192 x 8) and has to change together
    // with it.
    const int32_t minBlock = 1, maxBlock = block, nominal = block, sequenceSize = 65536;
    const float sampleRate = (float)rate;
    const LV2_URID intType = urid(LV2_ATOM__Int), floatType = urid(LV2_ATOM__Float);
    // The plug-in reads this array up to the entry whose key and value are zero, so that entry
    // must stay last.
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType, &nominal},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), intType, &sequenceSize},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapFeature{LV2_URID__map, &urid.map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &urid.unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    // A promise without data: no run() call exceeds maxBlockLength. It holds because runBlock
    // passes exactly `block` frames each time.
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, features);
    if (instance == nullptr) fail("the plug-in would not start");

    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* cvClass = lilv_new_uri(world, LV2_CORE__CVPort);

    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    // Sized in full before the loop, because each control port keeps a pointer to its element;
    // growing the vector later would leave those pointers dangling.
    std::vector<float> controls(portCount, 0.0f);
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<AtomPort> atoms;
    // When the outer vector grows, the inner vectors are moved and keep their storage, so CV ports
    // already connected stay valid.
    std::vector<std::vector<float>> cv;
    // Only settings that matched an input control port get in here, so the printed set= list shows
    // what was really applied.
    std::vector<std::string> setNames;
    for (uint32_t p = 0; p < portCount; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        if (lilv_port_is_a(plugin, port, audioClass))
            (input ? audioIn : audioOut).push_back(p);
        else if (lilv_port_is_a(plugin, port, controlClass))
        {
            LilvNode *def = nullptr, *lo = nullptr, *hi = nullptr;
            // The three nodes are the caller's to free, and each is null when the plug-in does not
            // state that value; without a default the control stays at 0.
            lilv_port_get_range(plugin, port, &def, &lo, &hi);
            if (def != nullptr) controls[p] = lilv_node_as_float(def);
            // Runs after the default is stored, so a given value replaces it. If a symbol is given
            // twice, the later value wins.
            for (const auto& [name, value] : sets)
                if (input && name == symbol)
                {
                    controls[p] = value;
                    setNames.push_back(name);
                }
            lilv_node_free(def);
            lilv_node_free(lo);
            lilv_node_free(hi);
            lilv_instance_connect_port(instance, p, &controls[p]);
        }
        else if (lilv_port_is_a(plugin, port, atomClass))
            atoms.push_back({p, input, std::vector<uint64_t>(8192)});
        else if (lilv_port_is_a(plugin, port, cvClass))
        {
            cv.emplace_back((size_t)block, 0.0f);
            lilv_instance_connect_port(instance, p, cv.back().data());
        }
        else if (!lilv_port_has_property(plugin, port, lilv_new_uri(world, LV2_CORE__connectionOptional)))
            fail("port " + symbol + " is of a kind this host does not know");
    }
    // The buffers are never resized, so one connection lasts for the whole run and prepareAtoms
    // only changes their contents.
    for (auto& a : atoms)
        lilv_instance_connect_port(instance, a.index, a.buffer.data());
    if (audioIn.empty() || audioOut.empty()) fail("the plug-in has no audio input or output");
    // Only for the printed line: a plug-in with one input and two outputs counts as 2 channels.
    const int channels = (int)std::max(audioIn.size(), audioOut.size());

    // noise at -6 dBFS, one stretch per input channel, read at a moving offset
    const int noiseLength = (int)rate + block;
    // The extra block at the end lets a read start anywhere in the first second. At 48 kHz with
    // blocks of 512 the length is 48512 and the last start 47999, so the read ends at 48511.
    std::vector<std::vector<float>> noise(audioIn.size(), std::vector<float>((size_t)noiseLength));
    uint32_t seed = 1;
    for (auto& ch : noise)
        for (auto& x : ch)
        {
            // The unsigned product wraps at 2^32, and the fixed seed gives the same noise in every
            // run, so measurements are comparable. The sequence carries on from channel to
            // channel, which makes the channels differ.
            seed = seed * 1664525u + 1013904223u;
            x = impulse ? 0.0f : (float)((double)seed / 4294967296.0 - 0.5);
        }
    if (impulse)
        for (auto& ch : noise)
            ch[0] = 1.0f;
    std::vector<std::vector<float>> out(audioOut.size(), std::vector<float>((size_t)block));
    for (size_t c = 0; c < audioOut.size(); ++c)
        lilv_instance_connect_port(instance, audioOut[c], out[c].data());

    // atom ports: inputs carry the song position in the first block, then nothing; outputs are
    // given their capacity again before every block
    const LV2_URID sequenceType = urid(LV2_ATOM__Sequence), chunkType = urid(LV2_ATOM__Chunk);
    // Mapped once up front, so preparing a block needs no searches through the URI list.
    const LV2_URID timePosition = urid(LV2_TIME__Position), timeBpm = urid(LV2_TIME__beatsPerMinute),
                   timeSpeed = urid(LV2_TIME__speed), timeBarBeat = urid(LV2_TIME__barBeat),
                   timeBar = urid(LV2_TIME__bar), timeBeatsPerBar = urid(LV2_TIME__beatsPerBar),
                   timeBeatUnit = urid(LV2_TIME__beatUnit), timeFrame = urid(LV2_TIME__frame);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &urid.map);
    auto prepareAtoms = [&](bool withPosition)
    {
        for (auto& a : atoms)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
            const uint32_t capacity = (uint32_t)(a.buffer.size() * sizeof(uint64_t));
            if (!a.input)
            {
                // Before run(), the size of an output atom tells the plug-in how much room follows
                // the header: 65536 - 8 = 65528 bytes. The plug-in overwrites it with what it
                // wrote, hence the reset before every block.
                seq->atom.size = capacity - (uint32_t)sizeof(LV2_Atom);
                seq->atom.type = chunkType;
                continue;
            }
            if (!withPosition)
            {
                // A size that covers only the sequence body means a valid sequence with no events.
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = sequenceType;
                seq->body.unit = 0;
                seq->body.pad = 0;
                continue;
            }
            // Sends the forge back to the start of this port's buffer, so several atom inputs each
            // get a complete sequence.
            lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(a.buffer.data()), capacity);
            LV2_Atom_Forge_Frame seqFrame, objFrame;
            lv2_atom_forge_sequence_head(&forge, &seqFrame, 0);
            // The forge writes strictly in order: an event's time stamp, then its object, then
            // each key directly followed by its value.
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &objFrame, 0, timePosition);
            lv2_atom_forge_key(&forge, timeFrame);
            lv2_atom_forge_long(&forge, 0);
            // Speed 1 says the transport is rolling; with 120 BPM and a beat unit of 4, a
            // tempo-synced quarter note lasts 500 ms.
            lv2_atom_forge_key(&forge, timeSpeed);
            lv2_atom_forge_float(&forge, 1.0f);
            lv2_atom_forge_key(&forge, timeBpm);
            lv2_atom_forge_float(&forge, 120.0f);
            lv2_atom_forge_key(&forge, timeBar);
            lv2_atom_forge_long(&forge, 0);
            lv2_atom_forge_key(&forge, timeBarBeat);
            lv2_atom_forge_float(&forge, 0.0f);
            lv2_atom_forge_key(&forge, timeBeatsPerBar);
            lv2_atom_forge_float(&forge, 4.0f);
            lv2_atom_forge_key(&forge, timeBeatUnit);
            lv2_atom_forge_int(&forge, 4);
            // Frames close in the reverse order of opening, the object before the sequence that
            // holds it.
            lv2_atom_forge_pop(&forge, &objFrame);
            lv2_atom_forge_pop(&forge, &seqFrame);
        }
    };

    lilv_instance_activate(instance);
    long long position = 0;
    auto runBlock = [&](bool first, bool counted)
    {
        // Wraps after about a second of audio. With blocks of 512 at 48 kHz, block 94 starts at
        // 48128 - 48000 = 128, so the second pass cuts the noise at other places than the first.
        const int at = (int)(position % (noiseLength - block));
        // Moves the port's pointer instead of copying samples. This and prepareAtoms stay outside
        // the callgrind count, but inside the timed span of the default mode.
        for (size_t c = 0; c < audioIn.size(); ++c)
            lilv_instance_connect_port(instance, audioIn[c], noise[c].data() + at);
        prepareAtoms(first);
        // The macro flips the collecting state, so the two calls must stay paired around run(),
        // and collecting must be off at the start.
        if (counted) CALLGRIND_TOGGLE_COLLECT;
        lilv_instance_run(instance, (uint32_t)block);
        if (counted) CALLGRIND_TOGGLE_COLLECT;
        position += block;
    };

    // Whole blocks only, at least one: 2 s at 48 kHz in blocks of 512 is 187.5, so 187 blocks.
    const long long perRun = std::max(1LL, (long long)(seconds * rate / block));
    // Left without a newline; whichever mode runs next ends the line.
    std::printf("uri=%s channels=%d block=%d rate=%g set=", uri, channels, block, rate);
    for (size_t i = 0; i < setNames.size(); ++i)
        std::printf("%s%s", i ? "," : "", setNames[i].c_str());
    if (impulse)
    {
        // the largest output after the first 2 ms, over two seconds
        runBlock(true, false);
        double best = 0.0;
        long long where = -1, k = 0;
        while (k < (long long)(2.0 * rate))
        {
            // k counts output frames since the impulse. At 48 kHz the search begins at frame 97,
            // which skips the direct sound, and the strict comparison keeps the earliest of equal
            // peaks. Only the first output port is searched.
            for (int i = 0; i < block; ++i, ++k)
                if (k > (long long)(0.002 * rate) && std::abs(out[0][(size_t)i]) > best)
                {
                    best = std::abs(out[0][(size_t)i]);
                    where = k;
                }
            // Removes the impulse once it has been played. Otherwise it could sound again when the
            // offset wraps: with blocks of 480 at 48 kHz, block 100 starts at 0 again.
            for (auto& ch : noise)
                std::fill(ch.begin(), ch.end(), 0.0f);
            runBlock(false, false);
        }
        // If nothing louder than 0 was found, `where` is still -1 and the level prints as 0.
        std::printf(" repeat_ms=%.2f repeat_level=%.4f\n", where * 1000.0 / rate, best);
    }
    else if (count)
    {
        // Half a second of uncounted warm-up, 47 blocks at the defaults. It also delivers the song
        // position, so the counted blocks carry empty atom inputs.
        for (long long b = 0; b < (long long)(0.5 * rate / block) + 1; ++b)
            runBlock(b == 0, false);
        for (long long b = 0; b < perRun; ++b)
            runBlock(false, true);
        // The number of frames inside the counted part, by which an instruction total can be
        // divided: 187 x 512 = 95744 at the defaults.
        std::printf(" frames=%lld\n", perRun * block);
    }
    else
    {
        for (long long b = 0; b < (long long)(1.0 * rate / block) + 1; ++b)
            runBlock(b == 0, false);
        std::vector<double> ns;
        for (int r = 0; r < runs; ++r)
        {
            const auto t0 = std::chrono::steady_clock::now();
            for (long long b = 0; b < perRun; ++b)
                runBlock(false, false);
            const auto t1 = std::chrono::steady_clock::now();
            // Divided by frames, not by samples, so a stereo plug-in's figure covers both
            // channels.
            ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                         (double)(perRun * block));
        }
        // The printing below relies on this order: front is the least, back the most, and index 3
        // of 7 the median. With an even number of runs it is the upper of the two middle values.
        std::sort(ns.begin(), ns.end());
        std::printf(" ns_median=%.2f ns_min=%.2f ns_max=%.2f runs=%d\n", ns[ns.size() / 2], ns.front(),
                    ns.back(), runs);
    }
    // Counts NaN and infinite samples in the last block of each output. A hit gives a message on
    // stderr and leaves the exit status at 0.
    double check = 0.0;
    for (auto& ch : out)
        for (float x : ch)
            check += std::isfinite(x) ? 0.0 : 1.0;
    if (check > 0.0) std::fprintf(stderr, "lv2_bench: %s gave non-finite output\n", uri);

    // Teardown goes from user to owner: the instance stops and is freed while the URID map and the
    // port buffers still exist, then the nodes go, and the world they came from goes last.
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    for (LilvNode* n : {uriNode, audioClass, controlClass, atomClass, inputClass, cvClass})
        lilv_node_free(n);
    lilv_world_free(world);
    return 0;
}
