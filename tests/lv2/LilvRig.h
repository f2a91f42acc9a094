/*
 * Feeds a plug-in instance through memory the test can reach: World finds the plug-in, Urids
 * numbers the URIs, and Plugin instantiates, wires and activates it. A test writes control values
 * and input samples, sets or clears the event sequence, calls run() and then reads the output
 * buffers. Plugin keeps references to the World and the Urids it was given, so both must outlive
 * it. State goes round the audio path: save() collects what the plug-in stores into a map, and
 * restore() hands back one entry at a time.
 */
#pragma once

// A small LV2 host on lilv for the tests: the built bundle loaded beside the system's LV2
// specifications, the features a host gives (URID map and unmap, options with the block length,
// bounded block length), one instance with every port connected to buffers of its own, and the
// transport forged as a time:Position on the atom input.

#include <lilv/lilv.h>
// the LV2 SDK's own header does not build clean with -Wall
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2rig
{

constexpr const char* uri = "urn:quellsound:orvale-delay-vell";
constexpr double rate = 48000.0;
constexpr uint32_t maxBlock = 512;

/** URIDs for the host and the plug-in (the test's own, like any host's). */
struct Urids
{
    // Ids count up from 1 because LV2 reserves 0 for "no URID". The first URI gets 1 and lands in
    // names[0], the second gets 2 and lands in names[1]; a URI seen before keeps its id, since
    // emplace then adds nothing.
    LV2_URID map(const char* u)
    {
        auto [it, added] = ids.emplace(u, (LV2_URID)(ids.size() + 1));
        if (added) names.push_back(it->first);
        return it->second;
    }
    const char* unmap(LV2_URID id) const
    {
        // Id 0 and ids not handed out yet give nullptr, which also keeps id - 1 from wrapping
        // round.
        return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr;
    }

    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
    // The handle is this object's own address, so a copied Urids would still map through the
    // original.
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* u)
                            { return static_cast<Urids*>(h)->map(u); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id)
                                { return static_cast<Urids*>(h)->unmap(id); }};
};

/** The lilv world with the built bundle and the system's LV2 specifications (class names). */
struct World
{
    /** The Vell's bundle unless another bundle folder and plug-in URI are given. */
    explicit World(const char* bundleFolder = ZK_LV2_DIR, const char* pluginUri = uri)
    {
        world = lilv_world_new();
        const std::string bundle = bundleFolder; // LV2_PATH names the folders holding bundles
        // The search path needs the folder above the bundle: "/build/x.lv2" becomes
        // "/build:/usr/lib/lv2". A trailing slash on the bundle folder would leave the bundle
        // itself as the search folder.
        const std::string folders = bundle.substr(0, bundle.find_last_of('/')) + ":/usr/lib/lv2";
        LilvNode* path = lilv_new_string(world, folders.c_str());
        // Set before lilv_world_load_all, which reads the path when it looks for bundles.
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        lilv_world_load_all(world);
        LilvNode* u = lilv_new_uri(world, pluginUri);
        // Null when no loaded bundle has this URI. The plug-in belongs to the world and is not
        // freed separately.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), u);
        lilv_node_free(u);
    }
    ~World()
    {
        // The nodes must go while their world still exists; left to the member's own destruction,
        // they would be freed after it.
        nodes.clear();
        lilv_world_free(world);
    }

    /** A URI node, freed with the world. */
    const LilvNode* node(const char* u)
    {
        // The first request for a URI creates an empty slot and fills it; later ones return the
        // same node.
        auto& slot = nodes[u];
        if (slot == nullptr) slot.reset(lilv_new_uri(world, u));
        return slot.get();
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    struct FreeNode
    {
        void operator()(LilvNode* n) const { lilv_node_free(n); }
    };
    std::map<std::string, std::unique_ptr<LilvNode, FreeNode>> nodes;
};

/** One instance, its ports connected to buffers of its own, activated. */
struct Plugin
{
    // When instantiation fails, instance stays null and no port is set up, so check instance
    // before using anything else here.
    Plugin(World& w, Urids& u) : world(w), urids(u)
    {
        // The options carry pointers to their values, which is why the block length and the zero
        // are members and not locals.
        blockLength = (int32_t)maxBlock;
        intType = urids.map(LV2_ATOM__Int);
        options[0] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__maxBlockLength),
                      sizeof(int32_t),      intType, &blockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__minBlockLength),
                      sizeof(int32_t),      intType, &zero};
        // An all-zero entry ends the options, as the nullptr ends the feature list below.
        options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        featureList = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
        instance = lilv_plugin_instantiate(world.plugin, rate, featureList.data());
        if (instance == nullptr) return;

        const uint32_t count = lilv_plugin_get_num_ports(world.plugin);
        // Sized once, before any port is connected: the plug-in keeps pointers to these elements,
        // so the vector must not grow later.
        controls.assign(count, 0.0f);
        audio.reserve(count); // the connected buffers never move
        std::vector<float> defaults(count);
        lilv_plugin_get_port_ranges_float(world.plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(world.plugin, port));
            index[symbol] = i;
            if (lilv_port_is_a(world.plugin, port, world.node(LV2_CORE__ControlPort)))
            {
                // Control ports start at the bundle's defaults, so a test sets only what it wants
                // to differ.
                controls[i] = defaults[i];
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
            else if (lilv_port_is_a(world.plugin, port, world.node(LV2_CORE__AudioPort)))
            {
                audio.emplace_back(maxBlock, 0.0f);
                lilv_instance_connect_port(instance, i, audio.back().data());
                (lilv_port_is_a(world.plugin, port, world.node(LV2_CORE__InputPort)) ? inputs : outputs)
                    .push_back(audio.back().data());
            }
            else if (lilv_port_is_a(world.plugin, port, world.node(LV2_ATOM__AtomPort)))
            {
                lilv_instance_connect_port(instance, i, sequence.data());
            }
        }
        // The atom buffer must hold a valid sequence before the first run(), even if no position
        // is ever sent.
        clearSequence();
        lilv_instance_activate(instance);
    }

    ~Plugin()
    {
        if (instance == nullptr) return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    // The plug-in sees a value written here at the next run(). An unknown symbol throws
    // std::out_of_range.
    float& control(const std::string& symbol) { return controls[index.at(symbol)]; }

    /** An empty event sequence on the atom input. */
    void clearSequence()
    {
        auto* s = reinterpret_cast<LV2_Atom_Sequence*>(sequence.data());
        s->atom.type = urids.map(LV2_ATOM__Sequence);
        // An atom's size leaves out its own header, so an empty sequence still counts the 8 bytes
        // of unit and pad.
        s->atom.size = sizeof(LV2_Atom_Sequence_Body);
        s->body.unit = 0;
        s->body.pad = 0;
    }

    /** One time:Position at the block's first sample: tempo, speed, song position in beats. */
    void sendPosition(float bpm, float speed, double beat)
    {
        // Replaces whatever the sequence held. The event stays there after run(), so call
        // clearSequence() unless the next block should receive the same position again.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequence.data()), sizeof(sequence));
        LV2_Atom_Forge_Frame seq, obj;
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj, 0, urids.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, bpm);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, speed);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beat));
        lv2_atom_forge_double(&forge, beat);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, 4.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, 4);
        // Frames close innermost first: the object, then the sequence around it.
        lv2_atom_forge_pop(&forge, &obj);
        lv2_atom_forge_pop(&forge, &seq);
    }

    // At most maxBlock samples, the length of each connected audio buffer.
    void run(uint32_t samples) { lilv_instance_run(instance, samples); }

    /** The plug-in's state interface, called directly: what it stores, by key. */
    struct Stored
    {
        LV2_URID type = 0;
        std::vector<uint8_t> bytes;
    };
    std::map<std::string, Stored> save()
    {
        std::map<std::string, Stored> stored;
        auto* iface = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        struct Context
        {
            Urids& urids;
            std::map<std::string, Stored>& out;
        } context{urids, stored};
        iface->save(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
            {
                auto& c = *static_cast<Context*>(h);
                const auto* b = static_cast<const uint8_t*>(value);
                // Copied, because the value is only lent for the duration of the callback. The key
                // is stored as its URI, so the map can be read without knowing this run's ids.
                c.out[c.urids.unmap(key)] = {type, std::vector<uint8_t>(b, b + size)};
                return LV2_STATE_SUCCESS;
            },
            &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
        return stored;
    }

    /** Hands the plug-in one stored value through its state interface. */
    LV2_State_Status restore(const std::string& key, const Stored& value)
    {
        auto* iface = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        struct Context
        {
            Urids& urids;
            LV2_URID key;
            const Stored& value;
        } context{urids, urids.map(key.c_str()), value};
        return iface->restore(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle h, uint32_t k, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                auto& c = *static_cast<Context*>(h);
                // Any other key reads as not stored, so one call offers the plug-in exactly one
                // value.
                if (k != c.key) return nullptr;
                *size = c.value.bytes.size();
                *type = c.value.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                // Lent straight from the caller's Stored, which outlives the restore call.
                return c.value.bytes.data();
            },
            &context, 0, featureList.data());
    }

    World& world;
    Urids& urids;
    int32_t blockLength = 0, zero = 0;
    LV2_URID intType = 0;
    LV2_Options_Option options[3];
    // These initialisers use urids, so it must stay declared above them.
    LV2_Feature mapFeature{LV2_URID__map, &urids.mapFeature};
    LV2_Feature unmapFeature{LV2_URID__unmap, &urids.unmapFeature};
    // Takes only the array's address; the constructor fills the entries before the plug-in is
    // instantiated.
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> featureList;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::map<std::string, uint32_t> index;
    std::vector<std::vector<float>> audio;
    // Pointers into audio, in port order, so with a stereo input inputs[0] is the input port with
    // the lower index.
    std::vector<float*> inputs, outputs;
    // LV2 atoms need 64-bit alignment, which a plain byte array would not promise.
    alignas(8) std::array<uint8_t, 4096> sequence{};
};

} // namespace lv2rig
