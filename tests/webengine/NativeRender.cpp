// native_render: plays the native delay engine over a stereo input, with settings that change
// between blocks, for the web engine's parity test.
//
//   native_render JOB IN OUT
//
// IN and OUT are planar 32-bit float files: all left samples, then all right samples. JOB is text,
// one instruction per line:
//   rate 48000                   sample rate (before any "at")
//   block 128                    host block size (before any "at")
//   at 0 time 230 flavour 1 ...  from that block on, these settings (ids of the engine's list;
//                                choices as indices, switches as 0 or 1); the rest keep their values,
//                                starting from the list's defaults
// The host gives no tempo, play state or position.
//
//   native_render --drum-loop RATE OUT
//
// writes the render command's built-in drum loop at RATE to OUT (planar, as above), for the test
// that it is the page's loop.
//
//   native_render --presets
//
// prints the full edition's factory presets as JSON ([{"name": ..., "values": {id: value}}], each
// value the float the plug-in holds, written exactly), for the test that they are the page's.
#include "DelayEngine.h"
#include "DelaySettings.h"
#include "DrumLoop.h"
#include "FullEdition.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
int fail(const std::string& why)
{
    std::cerr << "native_render: " << why << "\n";
    return 1;
}

bool writeFloats(const char* path, const std::vector<float>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)(data.size() * sizeof(float)));
    return (bool)out;
}

int writeDrumLoop(const char* rateText, const char* path)
{
    const double rate = std::atof(rateText);
    if (!(rate >= 8000.0 && rate <= 192000.0)) return fail("bad rate");
    const auto loop = render::drumLoop(rate);
    const auto n = (size_t)loop.getNumSamples();
    std::vector<float> planar(2 * n);
    for (int c = 0; c < 2; ++c)
        std::copy_n(loop.getReadPointer(c), n, planar.data() + (size_t)c * n);
    return writeFloats(path, planar) ? 0 : fail(std::string("cannot write ") + path);
}

bool readFloats(const char* path, std::vector<float>& out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const auto bytes = (size_t)in.tellg();
    out.resize(bytes / sizeof(float));
    in.seekg(0);
    return (bool)in.read(reinterpret_cast<char*>(out.data()), (std::streamsize)(out.size() * sizeof(float)));
}
} // namespace

int printPresets()
{
    juce::Array<juce::var> presets;
    for (const auto& preset : full::factoryPresets())
    {
        juce::DynamicObject::Ptr values = new juce::DynamicObject();
        for (const auto& [id, value] : preset.values)
            values->setProperty(id, (double)value);
        juce::DynamicObject::Ptr entry = new juce::DynamicObject();
        entry->setProperty("name", preset.name);
        entry->setProperty("values", values.get());
        presets.add(entry.get());
    }
    std::cout << juce::JSON::toString(presets, true, 17) << "\n";
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--presets") return printPresets();
    if (argc == 4 && std::string(argv[1]) == "--drum-loop") return writeDrumLoop(argv[2], argv[3]);
    if (argc != 4) return fail("usage: native_render JOB IN OUT, or native_render --drum-loop RATE OUT");

    const auto list = delay::settingsList();
    std::map<std::string, int> indexOf;
    for (size_t i = 0; i < list.size(); ++i)
        indexOf[list[i].id.toStdString()] = (int)i;

    double rate = 48000.0;
    int block = 128;
    std::map<long, std::vector<std::pair<int, float>>> steps; // block index -> settings
    std::ifstream job(argv[1]);
    if (!job) return fail(std::string("cannot read ") + argv[1]);
    for (std::string line; std::getline(job, line);)
    {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "rate")
            words >> rate;
        else if (word == "block")
            words >> block;
        else if (word == "at")
        {
            long at = 0;
            words >> at;
            auto& changes = steps[at];
            for (std::string id; words >> id;)
            {
                float v = 0.0f;
                if (!(words >> v)) return fail("no value for " + id);
                const auto found = indexOf.find(id);
                if (found == indexOf.end()) return fail("unknown setting " + id);
                changes.emplace_back(found->second, v);
            }
        }
        else
            return fail("unknown instruction " + word);
    }
    if (!(rate > 0.0) || block <= 0) return fail("bad rate or block");

    std::vector<float> input;
    if (!readFloats(argv[2], input) || input.size() % 2 != 0)
        return fail(std::string("cannot read ") + argv[2]);
    const size_t frames = input.size() / 2;

    std::vector<float> settings(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        settings[i] = list[i].def;
    auto apply = [&](long at)
    {
        const auto found = steps.find(at);
        if (found != steps.end())
            for (const auto& [i, v] : found->second)
                settings[(size_t)i] = v;
    };

    delay::Engine engine;
    engine.prepare(rate, block, 2);
    apply(0);
    engine.computeLatency(settings.data());

    std::vector<float> output(input.size());
    juce::AudioBuffer<float> buffer(2, block);
    const zk::HostInfo host;
    long index = 0;
    for (size_t done = 0; done < frames; done += (size_t)block, ++index)
    {
        apply(index);
        const int n = (int)std::min((size_t)block, frames - done);
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input.data() + c * frames + done, n, buffer.getWritePointer(c));
        engine.process(buffer, settings.data(), host);
        for (int c = 0; c < 2; ++c)
            std::copy_n(buffer.getReadPointer(c), n, output.data() + c * frames + done);
    }

    return writeFloats(argv[3], output) ? 0 : fail(std::string("cannot write ") + argv[3]);
}
