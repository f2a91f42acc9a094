// A long noise render through the whole plug-in processor and through the delay engine with its frame,
// for every flavour x mode, with settings that move (mix, output, bypass, feedback, width, ducking,
// hold, filters, time) and host blocks of changing sizes, and with bad input samples (NaN,
// infinities, denormal-small, huge) scattered in. It shows how far two builds of the processing path
// differ: render with one build, render with the other, compare.
//
//   delay_render render FILE [seconds per case (default 30)]
//   delay_render compare FILE_A FILE_B
//
// FILE holds every case's output as 32-bit floats, left and right interleaved.

#include "DelayBenchRig.h"
#include "Plugin.h"
#include "ZkShellProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
const char* const flavourNames[] = {"Digital", "Tape", "Analog", "Diffuse"};
const char* const modeNames[] = {"Stereo", "Ping-pong", "Dual"};
constexpr int blockSizes[] = {512, 16, 100, 2048, 37, 64, 128, 1, 300, 2047, 32, 513};

/** The settings of section `s` (each a few seconds long): the case's flavour and mode, the rest
    moving from section to section. */
std::array<float, delay::idx::count> settingsFor(int flavour, int mode, int s)
{
    auto v = delaybench::vellSettings(flavour, mode);
    namespace i = delay::idx;
    switch (s % 8)
    {
    case 1:
        v[i::mix] = 60;
        v[i::feedback] = 80;
        v[i::width] = 150;
        break;
    case 2:
        v[i::out] = -6;
        v[i::duck] = 70;
        v[i::moddepth] = 40;
        v[i::modrate] = 3;
        break;
    case 3:
        v[i::bypass] = 1;
        break;
    case 4:
        v[i::sync] = 0;
        v[i::time] = 210;
        v[i::lowcut] = 20;
        v[i::highcut] = 20000;
        v[i::spread] = 60;
        break;
    case 5:
        v[i::hold] = 1;
        v[i::mix] = 100;
        break;
    case 6:
        v[i::feedback] = 110;
        v[i::out] = 12;
        v[i::width] = 0;
        break;
    case 7:
        v[i::sync] = 0;
        v[i::time] = 1.5f;
        v[i::feedback] = 0;
        v[i::mix] = 0;
        break;
    default:
        break;
    }
    return v;
}

/** Noise at -6 dBFS with a bad sample now and then. */
float inputSample(unsigned& seed, long long at)
{
    seed = seed * 1664525u + 1013904223u;
    const float x = (float)((double)seed / 4294967296.0 - 0.5);
    switch (at % 48611)
    {
    case 17:
        return std::numeric_limits<float>::quiet_NaN();
    case 29:
        return std::numeric_limits<float>::infinity();
    case 31:
        return -std::numeric_limits<float>::infinity();
    case 43:
        return 1e-25f;
    case 57:
        return 300.0f;
    default:
        return x;
    }
}

/** Renders one case through the delay engine with its frame, or (flavour < 0) through the
    edition's processor with its five host parameters moving. */
void renderCase(int flavour, int mode, int channels, double seconds, std::vector<float>& out)
{
    const long long total = (long long)(seconds * rate);
    const int section = (int)(rate * 3.7);
    delay::Engine engine;
    std::unique_ptr<zk::ShellProcessor> shell;
    if (flavour >= 0)
        engine.prepare(rate, 2048, channels);
    else
    {
        shell = std::make_unique<zk::ShellProcessor>(vell::makeDescription());
        shell->prepareToPlay(rate, 2048);
    }
    juce::AudioBuffer<float> buffer(2, 2048);
    juce::MidiBuffer midi;
    zk::HostInfo host;
    unsigned seedL = 1, seedR = 2;
    long long at = 0;
    for (int b = 0; at < total; ++b)
    {
        const int n = (int)std::min<long long>(blockSizes[b % std::size(blockSizes)], total - at);
        buffer.setSize(channels, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, inputSample(seedL, at + i));
            const float r = inputSample(seedR, at + i + 7);
            if (channels > 1) buffer.setSample(1, i, r);
        }
        const int s = (int)(at / section);
        if (flavour >= 0)
        {
            const auto v = settingsFor(flavour, mode, s);
            engine.process(buffer, v.data(), host);
        }
        else
        {
            // Note, Feedback, Tone, Mix and Bypass moved as a user would
            const float norm[][5] = {{0.5f, 0.4f, 0.5f, 0.3f, 0.0f},
                                     {0.9f, 0.8f, 0.2f, 0.7f, 0.0f},
                                     {0.1f, 0.2f, 0.9f, 1.0f, 0.0f},
                                     {0.5f, 0.5f, 0.5f, 0.5f, 1.0f}};
            const auto& row = norm[s % 4];
            auto& params = shell->getParameters();
            for (int k = 0; k < 5 && k < params.size(); ++k)
                params[k]->setValue(row[k]);
            shell->processBlock(buffer, midi);
        }
        for (int i = 0; i < n; ++i)
        {
            out.push_back(buffer.getSample(0, i));
            out.push_back(buffer.getSample(channels > 1 ? 1 : 0, i));
        }
        at += n;
    }
}

struct Case
{
    std::string name;
    int flavour, mode, channels;
};

std::vector<Case> cases()
{
    std::vector<Case> list{{"processor (Vell)", -1, 0, 2}};
    for (int f = 0; f < 4; ++f)
        for (int m = 0; m < 3; ++m)
            list.push_back({std::string(flavourNames[f]) + " / " + modeNames[m], f, m, 2});
    list.push_back({"Tape / Stereo, one channel", delay::tape, delay::stereo, 1});
    return list;
}

// Reads a render's samples; false when the file cannot be opened or read to its end.
bool readAll(const char* path, std::vector<float>& v)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    float x;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x))
        v.push_back(x);
    return in.eof() && in.gcount() == 0;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the processor starts a timer
    if (argc >= 3 && std::strcmp(argv[1], "render") == 0)
    {
        const double seconds = argc > 3 ? std::atof(argv[3]) : 30.0;
        std::ofstream file(argv[2], std::ios::binary);
        if (!file)
        {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        for (const auto& c : cases())
        {
            std::vector<float> out;
            renderCase(c.flavour, c.mode, c.channels, seconds, out);
            file.write(reinterpret_cast<const char*>(out.data()),
                       (std::streamsize)(out.size() * sizeof(float)));
            std::printf("%-28s %zu frames\n", c.name.c_str(), out.size() / 2);
        }
        file.close();
        if (!file)
        {
            std::fprintf(stderr, "writing %s failed\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "compare") == 0)
    {
        std::vector<float> a, b;
        for (const auto& [path, v] : {std::pair{argv[2], &a}, std::pair{argv[3], &b}})
            if (!readAll(path, *v) || v->empty())
            {
                std::fprintf(stderr, "cannot read a render from %s\n", path);
                return 1;
            }
        if (a.size() != b.size())
        {
            std::printf("the files differ in length (%zu and %zu samples)\n", a.size(), b.size());
            return 1;
        }
        const auto list = cases();
        const size_t per = a.size() / list.size();
        double worst = 0.0;
        int bad = 0;
        std::printf("%-28s %14s %14s %10s\n", "case", "largest diff", "peak |x|", "samples !=");
        for (size_t c = 0; c < list.size(); ++c)
        {
            double diff = 0.0, peak = 0.0;
            long long differ = 0;
            for (size_t i = c * per; i < (c + 1) * per; ++i)
            {
                if (std::isnan(a[i]) != std::isnan(b[i])) ++bad;
                diff = std::max(diff, (double)std::abs(a[i] - b[i]));
                peak = std::max(peak, (double)std::abs(a[i]));
                differ += a[i] != b[i];
            }
            worst = std::max(worst, diff);
            std::printf("%-28s %14.3g %14.4g %10lld\n", list[c].name.c_str(), diff, peak, differ);
        }
        std::printf("largest difference %.3g (%.1f dBFS)%s\n", worst,
                    worst > 0 ? 20.0 * std::log10(worst) : -INFINITY, bad ? ", NaN mismatch" : "");
        return bad ? 1 : 0;
    }
    std::fprintf(stderr, "usage: delay_render render FILE [seconds] | delay_render compare A B\n");
    return 2;
}
