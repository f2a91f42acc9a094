/*
 * Connects an LV2 host to the shell processor. The host creates an Instance through the descriptor
 * at the end, connects ports and calls run(), which turns control values into the settings array,
 * reads the transport and processes the audio in place where the buffers allow. Changed settings
 * are also published through atomics, and syncFromPorts() later carries them into the parameters
 * on another thread. Saving syncs first and then stores the processor's block; restoring loads a
 * block and makes the next run() take every port again. Transport keeps the song position between
 * blocks and serves the processor as play head and as HostInfo source.
 */
#include "ZkLv2Plugin.h"

// the LV2 SDK's own header does not build clean with -Wall
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstring>
#include <limits>

// Instance's constructor calls this once and takes ownership of the processor it returns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace zk::lv2
{

namespace
{

// Walks the feature list up to its null entry. T must be a pointer type: a missing list or an
// absent URI gives nullptr.
template <typename T> T featureData(const LV2_Feature* const* features, const char* uri)
{
    if (features != nullptr)
        for (auto* const* f = features; *f != nullptr; ++f)
            if (std::strcmp((*f)->URI, uri) == 0) return static_cast<T>((*f)->data);
    return nullptr;
}

/** The host's largest block, when it says (buf-size options); 0 when it does not. */
int maxBlockFrom(const LV2_Feature* const* features, const LV2_URID_Map* map)
{
    const auto* options = featureData<const LV2_Options_Option*>(features, LV2_OPTIONS__options);
    if (options == nullptr || map == nullptr) return 0;
    const LV2_URID key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    // An entry with key 0 ends the options. Key, type and size must all match before the value is
    // read as an int32_t; a result of 0 makes the constructor keep its own block size.
    for (auto* o = options; o->key != 0; ++o)
        if (o->key == key && o->type == intType && o->size == sizeof(int32_t))
            return *static_cast<const int32_t*>(o->value);
    return 0;
}
/** A float's bits (NaN included, +0 and -0 apart). */
uint32_t bitsOf(float x) noexcept
{
    uint32_t b;
    // Copying the bytes is the defined way to see a float's bits; reading through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&b, &x, sizeof b);
    return b;
}
} // namespace

//==============================================================================
void Transport::setMap(const LV2_URID_Map* map)
{
    // Without a map the ids stay 0, so read() returns at once and hostInfo() keeps its defaults.
    if (map == nullptr) return;
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    id.object = m(LV2_ATOM__Object);
    id.blank = m(LV2_ATOM__Blank);
    id.position = m(LV2_TIME__Position);
    id.floatType = m(LV2_ATOM__Float);
    id.doubleType = m(LV2_ATOM__Double);
    id.intType = m(LV2_ATOM__Int);
    id.longType = m(LV2_ATOM__Long);
    id.bpm = m(LV2_TIME__beatsPerMinute);
    id.speed = m(LV2_TIME__speed);
    id.beat = m(LV2_TIME__beat);
    id.bar = m(LV2_TIME__bar);
    id.barBeat = m(LV2_TIME__barBeat);
    id.beatsPerBar = m(LV2_TIME__beatsPerBar);
    id.beatUnit = m(LV2_TIME__beatUnit);
}

void Transport::read(const LV2_Atom_Sequence* sequence, double sampleRate) noexcept
{
    // 0 is never a mapped URID, so a zero id means that setMap() had no map to work with.
    if (sequence == nullptr || id.position == 0) return;
    for (const auto* event = lv2_atom_sequence_begin(&sequence->body);
         !lv2_atom_sequence_is_end(&sequence->body, sequence->atom.size, event);
         event = lv2_atom_sequence_next(event))
    {
        const auto type = event->body.type;
        // Objects may arrive as atom:Object or as the older atom:Blank; both have the same layout.
        if (type != id.object && type != id.blank) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype == id.position) readPosition(object, event->time.frames, sampleRate);
    }
}

void Transport::readPosition(const LV2_Atom_Object* position, int64_t offset, double sampleRate) noexcept
{
    // Reads a number of whichever type the host chose. On a missing atom, a wrong type or size, or
    // a NaN or infinity it returns false and leaves out untouched, so the caller's earlier value
    // stands.
    auto number = [this](const LV2_Atom* atom, double& out)
    {
        if (atom == nullptr) return false;
        double x;
        if (atom->type == id.floatType && atom->size == sizeof(float))
            x = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
        else if (atom->type == id.doubleType && atom->size == sizeof(double))
            x = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
        else if (atom->type == id.intType && atom->size == sizeof(int32_t))
            x = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
        else if (atom->type == id.longType && atom->size == sizeof(int64_t))
            x = (double)reinterpret_cast<const LV2_Atom_Long*>(atom)->body;
        else
            return false;
        if (!std::isfinite(x)) return false;
        out = x;
        return true;
    };

    const LV2_Atom *bpmAtom = nullptr, *speedAtom = nullptr, *beatAtom = nullptr, *barAtom = nullptr,
                   *barBeatAtom = nullptr, *perBarAtom = nullptr, *unitAtom = nullptr;
    // Keys the object lacks leave their pointers null, which number() takes as absent. The final 0
    // ends the argument list.
    lv2_atom_object_get(position, id.bpm, &bpmAtom, id.speed, &speedAtom, id.beat, &beatAtom, id.bar,
                        &barAtom, id.barBeat, &barBeatAtom, id.beatsPerBar, &perBarAtom, id.beatUnit,
                        &unitAtom, 0);
    known = true;
    double x;
    // A tempo of 1 or less is ignored and the last good one stays, with hasBpm as it was.
    if (number(bpmAtom, x) && x > 1.0)
    {
        bpm = x;
        hasBpm = true;
    }
    if (number(speedAtom, x)) speed = x;
    double perBar = numerator, unit = denominator;
    // The time signature moves only when both halves arrive, so a new numerator is never paired
    // with an old denominator.
    if (number(perBarAtom, perBar) && number(unitAtom, unit))
    {
        numerator = (int)std::lround(perBar);
        denominator = (int)std::lround(unit);
    }
    // The host counts in beats of the denominator, the processor in quarter notes. In 6/8 a beat
    // is 4 / 8 = 0.5 quarters, so beat 9 becomes ppq 4.5.
    const double quartersPerBeat = denominator > 0 ? 4.0 / denominator : 1.0;
    double bar = 0.0, barBeat = 0.0;
    if (number(beatAtom, x))
    {
        ppq = x * quartersPerBeat;
        hasPpq = true;
    }
    else if (number(barAtom, bar) && number(barBeatAtom, barBeat))
    {
        ppq = (bar * numerator + barBeat) * quartersPerBeat;
        hasPpq = true;
    }
    // the object describes the sample it sits on; the processor wants the block's first one
    if (hasPpq && offset > 0) ppq -= (double)offset / sampleRate * bpm / 60.0 * speed * quartersPerBeat;
    // Must come last, as it copies the values set above into the record that hostInfo() returns.
    remake();
}

void Transport::advance(uint32_t samples, double sampleRate) noexcept
{
    // A stopped transport, or one whose position was never sent, has nothing to move.
    if (!hasPpq || speed == 0.0) return;
    const double quartersPerBeat = denominator > 0 ? 4.0 / denominator : 1.0;
    // 480 samples at 48000 Hz last 0.01 s; at 120 bpm in 4/4 and speed 1 that adds 0.02 quarters.
    // A negative speed moves the position back.
    ppq += (double)samples / sampleRate * bpm / 60.0 * speed * quartersPerBeat;
    // only the position moved: the rest of the record stands
    info.hasPosition = std::isfinite(ppq);
    info.ppq = info.hasPosition ? ppq : HostInfo{}.ppq;
}

void Transport::remake() noexcept
{
    // Any speed other than 0 counts as playing, backwards included.
    info = ShellProcessor::hostInfoOf(hasBpm, bpm, speed != 0.0, hasPpq, ppq, true, numerator, denominator);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    // Empty until the first position arrives. After that, tempo and song position are set only if
    // the host has sent them, while the time signature is given in any case, as 4/4 until the host
    // says otherwise.
    if (!known) return {};
    PositionInfo info;
    if (hasBpm) info.setBpm(bpm);
    info.setIsPlaying(speed != 0.0);
    if (hasPpq) info.setPpqPosition(ppq);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, denominator});
    return info;
}

HostInfo Transport::hostInfo() const noexcept
{
    return info;
}

//==============================================================================
Instance::Instance(double rate, const LV2_Feature* const* features)
    : sampleRate(rate), map(featureData<const LV2_URID_Map*>(features, LV2_URID__map)), layout(0)
{
    // Set before the processor is made, so that code run by its constructor already finds the LV2
    // type.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    std::unique_ptr<juce::AudioProcessor> made(createPluginFilter());
    if (auto* s = dynamic_cast<ShellProcessor*>(made.get()))
    {
        // Ownership moves from made to shell. A processor of another class stays in made and is
        // deleted on return; shell is then null and valid() reports false.
        made.release();
        shell.reset(s);
    }
    if (shell == nullptr) return;

    if (const int hostMax = maxBlockFrom(features, map); hostMax > 0) maxBlock = hostMax;
    if (map != nullptr)
    {
        chunkType = map->map(map->handle, LV2_ATOM__Chunk);
        stringType = map->map(map->handle, LV2_ATOM__String);
        stateKey = map->map(map->handle, uris::state);
        transport.setMap(map);
    }

    const auto& specs = settings();
    const size_t n = specs.size();
    // The member was built for 0 settings because their number is known only once the shell
    // exists.
    layout = PortLayout((uint32_t)n);
    controls.assign(n, nullptr);
    settingValues.resize(n);
    // NaN equals nothing, so the first value compared with it counts as changed.
    lastSeen.assign(n, std::numeric_limits<float>::quiet_NaN());
    lastRaw.assign(n, 0u);
    defaults.resize(n);
    sources.resize(n);
    published.reset(new std::atomic<float>[n]);
    changed.reset(new std::atomic<bool>[n]);
    held.reset(new std::atomic<bool>[n]);
    reread.store(true); // the first block reads every port
    for (size_t i = 0; i < n; ++i)
    {
        settingValues[i] = specs[i].def;
        defaults[i] = specs[i].def;
        // Points into defaults, so that vector must not be resized from here on. The same holds
        // for settingValues, whose address the processor gets below.
        sources[i] = &defaults[i];
        published[i].store(specs[i].def);
        changed[i].store(false);
        held[i].store(false);
        // A setting without a matching parameter leaves a null here, which keeps the indices
        // aligned; syncFromPorts() skips it.
        parameters.push_back(
            dynamic_cast<juce::RangedAudioParameter*>(shell->parameterTree.getParameter(specs[i].id)));
    }
    bypassSetting = shell->settingIndexOf(shell->description.bypassId);
    // Allocated here for the largest piece run() processes, since run() itself must not allocate.
    work.setSize(2, maxBlock);
    // the latency reaches the host through its port every block, and the editor's idle calls run
    // the rest of the timer's work: an instance without an editor wakes no thread of its own
    shell->stopHousekeepingTimer();
    shell->setSettingsSource(settingValues.data());
    shell->setPlayHead(&transport);
    shell->setHostInfoSource(&transport);
}

Instance::~Instance()
{
    if (shell == nullptr) return;
    // Members are destroyed in reverse order of declaration, which would end transport and
    // settingValues before the shell that points to them. So the shell is detached and deleted
    // first, while both still exist.
    shell->setHostInfoSource(nullptr);
    shell->setPlayHead(nullptr);
    shell.reset();
}

bool Instance::valid() const noexcept
{
    return shell != nullptr;
}

void Instance::connect(uint32_t port, void* data) noexcept
{
    // With 10 settings, ports 0 to 9 are controls, 10 and 11 the inputs, 12 and 13 the outputs, 14
    // the transport, 15 the latency and 16 the enabled switch. Other indices are ignored.
    if (port < layout.settings)
    {
        controls[port] = static_cast<const float*>(data);
        // A disconnected control reads its default, so run() can follow the pointer without a null
        // test.
        sources[port] = data != nullptr ? controls[port] : &defaults[port];
    }
    else if (port == layout.audioIn(0) || port == layout.audioIn(1))
        audioIn[port - layout.audioIn(0)] = static_cast<const float*>(data);
    else if (port == layout.audioOut(0) || port == layout.audioOut(1))
        audioOut[port - layout.audioOut(0)] = static_cast<float*>(data);
    else if (port == layout.transport())
        transportPort = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == layout.latency())
        latencyPort = static_cast<float*>(data);
    else if (port == layout.enabled())
        enabledPort = static_cast<const float*>(data);
}

void Instance::activate()
{
    // Prepares for maxBlock, the most that run() passes to processBlock() in one call.
    shell->setRateAndBufferSizeDetails(sampleRate, maxBlock);
    shell->prepareToPlay(sampleRate, maxBlock);
}

void Instance::deactivate()
{
    shell->releaseResources();
}

float Instance::portSetting(size_t setting) const noexcept
{
    const auto& spec = settings()[setting];
    const float* port = controls[setting];
    float v = port != nullptr ? *port : spec.def;
    // Tested before clamping, because NaN fails both of jlimit's comparisons and would pass
    // through.
    if (!std::isfinite(v)) v = spec.def;
    v = juce::jlimit(spec.min, spec.max, v);
    // Rounds to the nearest option: 2.4 gives 2 and 2.5 gives 3. A toggle is on only above 0.5.
    if (spec.type == SettingSpec::choice) return std::floor(v + 0.5f);
    if (spec.type == SettingSpec::toggle) return v > 0.5f ? 1.0f : 0.0f;
    return v;
}

void Instance::run(uint32_t samples) noexcept
{
    // A port whose raw value is bit for bit the last block's gives the same clamped setting: only
    // the ports that moved (all of them after a restore) are clamped and published again.
    const bool all = reread.exchange(false);
    const size_t count = settingValues.size();
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t raw = bitsOf(*sources[i]);
        // After a restore the bits may be unchanged, yet the restored parameters must still be
        // brought back to the ports, hence the test of all.
        if (raw == lastRaw[i] && !all) continue;
        lastRaw[i] = raw;
        const float v = portSetting(i);
        settingValues[i] = v;
        // Kept apart because the settings entry is overwritten below with the host's switch mixed
        // in. An unmoved port is skipped above, so its own value could not be recovered from that
        // entry.
        if ((int)i == bypassSetting) bypassPortValue = v;
        // Different bits can still mean the same setting: a choice port going from 2.1 to 2.2
        // stays at 2 and is not published.
        if (all || !(v == lastSeen[i]))
        {
            lastSeen[i] = v;
            // The value goes out before its flag. The release store pairs with the exchange in
            // syncFromPorts(), so a thread that sees the flag also sees this value or a newer one.
            published[i].store(v, std::memory_order_relaxed);
            changed[i].store(true, std::memory_order_release);
        }
    }
    if (bypassSetting >= 0)
    {
        // An unconnected port or a NaN counts as enabled. Once the host enables the plug-in again,
        // the bypass port's own value returns.
        const bool hostDisabled =
            enabledPort != nullptr && std::isfinite(*enabledPort) && *enabledPort < 0.5f;
        settingValues[(size_t)bypassSetting] = hostDisabled ? 1.0f : bypassPortValue;
    }
    transport.read(transportPort, sampleRate);
    if (latencyPort != nullptr) *latencyPort = (float)shell->engine->latency();

    // The processor works in place on the output ports (the input copied there unless the host
    // gave the same buffer); on the instance's own buffer only where an output is not connected or
    // an output is the other channel's input (writing it first would overwrite that input) or both
    // outputs share one buffer.
    const bool direct = audioOut[0] != nullptr && audioOut[1] != nullptr && audioOut[0] != audioOut[1] &&
                        (const float*)audioOut[0] != audioIn[1] && (const float*)audioOut[1] != audioIn[0];
    // Longer blocks are cut into pieces of at most maxBlock: 10000 samples with a maxBlock of 4096
    // run as 4096, 4096 and 1808. The settings stay the same for all of them.
    for (uint32_t done = 0; done < samples;)
    {
        const int n = (int)std::min<uint32_t>((uint32_t)maxBlock, samples - done);
        float* channels[2];
        for (int c = 0; c < 2; ++c)
        {
            channels[c] = direct ? audioOut[c] + done : work.getWritePointer(c);
            const float* in = audioIn[c] != nullptr ? audioIn[c] + done : nullptr;
            // An unconnected input is silence. A host that gives one buffer for input and output
            // needs no copy, and memmove allows the two to overlap.
            if (in == nullptr)
                std::memset(channels[c], 0, sizeof(float) * (size_t)n);
            else if (in != channels[c])
                std::memmove(channels[c], in, sizeof(float) * (size_t)n);
        }
        juce::AudioBuffer<float> view(channels, 2, n);
        shell->processBlock(view, noMidi);
        if (!direct)
            for (int c = 0; c < 2; ++c)
                if (audioOut[c] != nullptr)
                    std::memcpy(audioOut[c] + done, channels[c], sizeof(float) * (size_t)n);
        // Gives the next piece its own position, and carries the song on into the next block if
        // the host sends no new one.
        transport.advance((uint32_t)n, sampleRate);
        done += (uint32_t)n;
    }
}

bool Instance::syncFromPorts()
{
    const std::lock_guard<std::mutex> lock(syncLock);
    bool any = false;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // held is tested first, so a dragged setting keeps its changed flag and catches up after
        // release. The flag is cleared before the value is read: a port that moves in between sets
        // it again and is picked up by the next call.
        if (held[i].load() || !changed[i].exchange(false, std::memory_order_acq_rel)) continue;
        any = true;
        if (auto* p = parameters[i])
        {
            const float target = p->convertTo0to1(published[i].load(std::memory_order_relaxed));
            // Skips parameters already at the target, so listeners are not notified for nothing.
            if (p->getValue() != target) p->setValueNotifyingHost(target);
        }
    }
    return any;
}

LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    // Brings the parameters up to the ports' last values first, since the saved block carries the
    // parameters. A setting held by the editor keeps the editor's value.
    syncFromPorts();
    juce::MemoryBlock block;
    shell->getStateInformation(block);
    return store(handle, stateKey, block.getData(), block.getSize(), chunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, stateKey, &size, &type, &flags);
    if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    if (type == chunkType)
    {
        shell->setStateInformation(data, (int)size);
    }
    else if (type == stringType)
    {
        // The size may or may not include a terminating zero; strnlen stops at whichever comes
        // first.
        const auto* text = static_cast<const char*>(data);
        juce::MemoryBlock block;
        block.fromBase64Encoding(juce::String::fromUTF8(text, (int)strnlen(text, size)));
        shell->setStateInformation(block.getData(), (int)block.getSize());
    }
    else
    {
        // Returns before reread is set: nothing was loaded, so the ports need no second reading.
        return LV2_STATE_ERR_BAD_TYPE;
    }
    // the ports stay the audio's truth: the parameters follow them again from the next block on
    reread.store(true);
    return LV2_STATE_SUCCESS;
}

} // namespace zk::lv2

//==============================================================================
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    using zk::lv2::Instance;
    // The entries follow the order of LV2_Descriptor's fields: URI, instantiate, connect_port,
    // activate, run, deactivate, cleanup, extension_data. The lambdas capture nothing, which lets
    // them convert to C function pointers.
    static const LV2_Descriptor descriptor{
        zk::lv2::uris::plugin,
        [](const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            auto instance = std::make_unique<Instance>(rate, features);
            // Ownership passes to the host, which gives it back through the cleanup entry's
            // delete. An invalid instance is freed here and the host gets null.
            return instance->valid() ? instance.release() : nullptr;
        },
        [](LV2_Handle h, uint32_t port, void* data) { static_cast<Instance*>(h)->connect(port, data); },
        [](LV2_Handle h) { static_cast<Instance*>(h)->activate(); },
        [](LV2_Handle h, uint32_t samples) { static_cast<Instance*>(h)->run(samples); },
        [](LV2_Handle h) { static_cast<Instance*>(h)->deactivate(); },
        [](LV2_Handle h) { delete static_cast<Instance*>(h); },
        [](const char* uri) -> const void*
        {
            // Static because the host keeps the pointer after this call returns.
            static const LV2_State_Interface state{
                [](LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                   const LV2_Feature* const*) { return static_cast<Instance*>(h)->save(store, handle); },
                [](LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                   const LV2_Feature* const*)
                { return static_cast<Instance*>(h)->restore(retrieve, handle); }};
            return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
        }};
    // Hosts ask for 0, 1, 2 and so on until they get null; this library holds one plug-in.
    return index == 0 ? &descriptor : nullptr;
}
