// A small LV2 host for measuring plug-ins: loads one plug-in through lilv, gives it what a real host
// gives (urid map and unmap, options with the sample rate and block lengths, bounded block length,
// the song's tempo as a time:Position on its atom input), sets its control ports to their defaults
// and to any SYMBOL=VALUE given, and runs it on noise in fixed host blocks.
//
//   lv2_bench URI [--block N] [--rate HZ] [--seconds S] [--runs R] [--instances K] [--count]
//             [--impulse] [SYMBOL=VALUE ...]
//
//   (default)    R runs of S seconds of audio after one second of warm-up; prints the median, least
//                and most ns per frame (a frame is one sample of every audio channel)
//   --instances  K instances of the plug-in in this one process, each with its own ports, run one
//                after the other in every host block as a host runs the tracks of a session; the
//                figures are per instance, and the resident memory (VmRSS) is printed once the first
//                instance has run its warm-up and once all have
//   --count      one pass of S seconds with callgrind collecting only inside the plug-in's run();
//                meant for valgrind --tool=callgrind --collect-atstart=no
//   --impulse    one impulse, then prints where the largest later output sample lies, in ms (to
//                match the delay times of plug-ins whose time control has no unit)
//
// The output is one line of KEY=VALUE pairs for the benchmark scripts to read.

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
#include <fstream>
#include <memory>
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

/** One instance with the buffers its ports are connected to. */
struct Plugin
{
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<AtomPort> atoms;
    std::vector<std::vector<float>> cv, out;
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "lv2_bench: %s\n", why.c_str());
    std::exit(1);
}

/** This process's resident memory, kB (VmRSS); 0 when /proc does not say. */
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: lv2_bench URI [--block N] [--rate HZ] [--seconds S] [--runs R] [--count] "
             "[--impulse] [SYMBOL=VALUE ...]");
    const char* uri = argv[1];
    int block = 512, runs = 7, instances = 1;
    double rate = 48000.0, seconds = 2.0;
    bool count = false, impulse = false;
    std::vector<std::pair<std::string, float>> sets;
    for (int a = 2; a < argc; ++a)
    {
        const std::string arg = argv[a];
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
        else if (arg == "--instances")
            instances = std::atoi(next());
        else if (arg == "--count")
            count = true;
        else if (arg == "--impulse")
            impulse = true;
        else if (const auto eq = arg.find('='); eq != std::string::npos && eq > 0)
            sets.emplace_back(arg.substr(0, eq), (float)std::atof(arg.c_str() + eq + 1));
        else
            fail("unknown argument " + arg);
    }
    if (block < 1 || block > 65536 || runs < 1 || instances < 1 || instances > 256 || !(seconds > 0.0) ||
        !(rate > 0.0))
        fail("bad numbers");
    if (impulse && instances != 1) fail("--impulse takes one instance");

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uriNode = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
    if (plugin == nullptr) fail(std::string("no plug-in ") + uri + " on LV2_PATH");

    Urids urid;
    const int32_t minBlock = 1, maxBlock = block, nominal = block, sequenceSize = 65536;
    const float sampleRate = (float)rate;
    const LV2_URID intType = urid(LV2_ATOM__Int), floatType = urid(LV2_ATOM__Float);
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
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* cvClass = lilv_new_uri(world, LV2_CORE__CVPort);
    LilvNode* optionalClass = lilv_new_uri(world, LV2_CORE__connectionOptional);

    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<std::string> setNames;
    std::vector<std::unique_ptr<Plugin>> plugins;
    // makes an instance and connects every port but the audio inputs (connected before each block)
    auto instantiate = [&]
    {
        auto p = std::make_unique<Plugin>();
        p->instance = lilv_plugin_instantiate(plugin, rate, features);
        if (p->instance == nullptr) fail("the plug-in would not start");
        const bool first = plugins.empty();
        p->controls.assign(portCount, 0.0f);
        for (uint32_t i = 0; i < portCount; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool input = lilv_port_is_a(plugin, port, inputClass);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, audioClass))
            {
                if (first) (input ? audioIn : audioOut).push_back(i);
            }
            else if (lilv_port_is_a(plugin, port, controlClass))
            {
                LilvNode *def = nullptr, *lo = nullptr, *hi = nullptr;
                lilv_port_get_range(plugin, port, &def, &lo, &hi);
                if (def != nullptr) p->controls[i] = lilv_node_as_float(def);
                for (const auto& [name, value] : sets)
                    if (input && name == symbol)
                    {
                        p->controls[i] = value;
                        if (first) setNames.push_back(name);
                    }
                lilv_node_free(def);
                lilv_node_free(lo);
                lilv_node_free(hi);
                lilv_instance_connect_port(p->instance, i, &p->controls[i]);
            }
            else if (lilv_port_is_a(plugin, port, atomClass))
                p->atoms.push_back({i, input, std::vector<uint64_t>(8192)});
            else if (lilv_port_is_a(plugin, port, cvClass))
            {
                p->cv.emplace_back((size_t)block, 0.0f);
                lilv_instance_connect_port(p->instance, i, p->cv.back().data());
            }
            else if (!lilv_port_has_property(plugin, port, optionalClass))
                fail("port " + symbol + " is of a kind this host does not know");
        }
        for (auto& a : p->atoms)
            lilv_instance_connect_port(p->instance, a.index, a.buffer.data());
        if (audioIn.empty() || audioOut.empty()) fail("the plug-in has no audio input or output");
        p->out.assign(audioOut.size(), std::vector<float>((size_t)block));
        for (size_t c = 0; c < audioOut.size(); ++c)
            lilv_instance_connect_port(p->instance, audioOut[c], p->out[c].data());
        plugins.push_back(std::move(p));
    };
    const long residentBefore = residentKb();
    instantiate();
    const int channels = (int)std::max(audioIn.size(), audioOut.size());

    // noise at -6 dBFS, one stretch per input channel, read at a moving offset
    const int noiseLength = (int)rate + block;
    std::vector<std::vector<float>> noise(audioIn.size(), std::vector<float>((size_t)noiseLength));
    uint32_t seed = 1;
    for (auto& ch : noise)
        for (auto& x : ch)
        {
            seed = seed * 1664525u + 1013904223u;
            x = impulse ? 0.0f : (float)((double)seed / 4294967296.0 - 0.5);
        }
    if (impulse)
        for (auto& ch : noise)
            ch[0] = 1.0f;

    // atom ports: inputs carry the song position in the first block, then nothing; outputs are
    // given their capacity again before every block
    const LV2_URID sequenceType = urid(LV2_ATOM__Sequence), chunkType = urid(LV2_ATOM__Chunk);
    const LV2_URID timePosition = urid(LV2_TIME__Position), timeBpm = urid(LV2_TIME__beatsPerMinute),
                   timeSpeed = urid(LV2_TIME__speed), timeBarBeat = urid(LV2_TIME__barBeat),
                   timeBar = urid(LV2_TIME__bar), timeBeatsPerBar = urid(LV2_TIME__beatsPerBar),
                   timeBeatUnit = urid(LV2_TIME__beatUnit), timeFrame = urid(LV2_TIME__frame);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &urid.map);
    auto prepareAtoms = [&](std::vector<AtomPort>& atoms, bool withPosition)
    {
        for (auto& a : atoms)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
            const uint32_t capacity = (uint32_t)(a.buffer.size() * sizeof(uint64_t));
            if (!a.input)
            {
                seq->atom.size = capacity - (uint32_t)sizeof(LV2_Atom);
                seq->atom.type = chunkType;
                continue;
            }
            if (!withPosition)
            {
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = sequenceType;
                seq->body.unit = 0;
                seq->body.pad = 0;
                continue;
            }
            lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(a.buffer.data()), capacity);
            LV2_Atom_Forge_Frame seqFrame, objFrame;
            lv2_atom_forge_sequence_head(&forge, &seqFrame, 0);
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &objFrame, 0, timePosition);
            lv2_atom_forge_key(&forge, timeFrame);
            lv2_atom_forge_long(&forge, 0);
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
            lv2_atom_forge_pop(&forge, &objFrame);
            lv2_atom_forge_pop(&forge, &seqFrame);
        }
    };

    long long position = 0;
    auto runOne = [&](Plugin& p, bool first, bool counted)
    {
        const int at = (int)(position % (noiseLength - block));
        for (size_t c = 0; c < audioIn.size(); ++c)
            lilv_instance_connect_port(p.instance, audioIn[c], noise[c].data() + at);
        prepareAtoms(p.atoms, first);
        if (counted) CALLGRIND_TOGGLE_COLLECT;
        lilv_instance_run(p.instance, (uint32_t)block);
        if (counted) CALLGRIND_TOGGLE_COLLECT;
    };
    // every instance once per host block; the first of each instance carries the song position
    std::vector<bool> started;
    auto runBlock = [&](bool counted)
    {
        for (size_t k = 0; k < plugins.size(); ++k)
        {
            const bool first = !started[k];
            runOne(*plugins[k], first, counted);
            started[k] = true;
        }
        position += block;
    };
    // (the impulse has to come in the first block: no warm-up)
    const long long warmBlocks = impulse ? 0 : (long long)((count ? 0.5 : 1.0) * rate / block) + 1;

    // the first instance alone through its warm-up, then the others beside it
    lilv_instance_activate(plugins[0]->instance);
    started.assign(1, false);
    for (long long b = 0; b < warmBlocks; ++b)
        runBlock(false);
    const long residentOne = residentKb();
    for (int k = 1; k < instances; ++k)
    {
        instantiate();
        lilv_instance_activate(plugins.back()->instance);
    }
    started.resize(plugins.size(), false);
    if (instances > 1)
        for (long long b = 0; b < warmBlocks; ++b)
            runBlock(false);
    const long residentAll = residentKb();
    auto& out = plugins[0]->out;

    const long long perRun = std::max(1LL, (long long)(seconds * rate / block));
    std::printf("uri=%s channels=%d block=%d rate=%g instances=%d rss_before_kb=%ld rss_one_kb=%ld "
                "rss_all_kb=%ld set=",
                uri, channels, block, rate, instances, residentBefore, residentOne, residentAll);
    for (size_t i = 0; i < setNames.size(); ++i)
        std::printf("%s%s", i ? "," : "", setNames[i].c_str());
    if (impulse)
    {
        // the largest output after the first 2 ms, over two seconds
        runBlock(false);
        double best = 0.0;
        long long where = -1, k = 0;
        while (k < (long long)(2.0 * rate))
        {
            for (int i = 0; i < block; ++i, ++k)
                if (k > (long long)(0.002 * rate) && std::abs(out[0][(size_t)i]) > best)
                {
                    best = std::abs(out[0][(size_t)i]);
                    where = k;
                }
            for (auto& ch : noise)
                std::fill(ch.begin(), ch.end(), 0.0f);
            runBlock(false);
        }
        std::printf(" repeat_ms=%.2f repeat_level=%.4f\n", where * 1000.0 / rate, best);
    }
    else if (count)
    {
        for (long long b = 0; b < perRun; ++b)
            runBlock(true);
        std::printf(" frames=%lld\n", perRun * block);
    }
    else
    {
        std::vector<double> ns;
        for (int r = 0; r < runs; ++r)
        {
            const auto t0 = std::chrono::steady_clock::now();
            for (long long b = 0; b < perRun; ++b)
                runBlock(false);
            const auto t1 = std::chrono::steady_clock::now();
            ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                         (double)(perRun * block * (long long)plugins.size()));
        }
        std::sort(ns.begin(), ns.end());
        std::printf(" ns_median=%.2f ns_min=%.2f ns_max=%.2f runs=%d\n", ns[ns.size() / 2], ns.front(),
                    ns.back(), runs);
    }
    double check = 0.0;
    for (auto& ch : out)
        for (float x : ch)
            check += std::isfinite(x) ? 0.0 : 1.0;
    if (check > 0.0) std::fprintf(stderr, "lv2_bench: %s gave non-finite output\n", uri);

    for (auto& p : plugins)
    {
        lilv_instance_deactivate(p->instance);
        lilv_instance_free(p->instance);
    }
    for (LilvNode* n : {uriNode, audioClass, controlClass, atomClass, inputClass, cvClass, optionalClass})
        lilv_node_free(n);
    lilv_world_free(world);
    return 0;
}
