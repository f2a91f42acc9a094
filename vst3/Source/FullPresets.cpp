#include "FullEdition.h"

#include "DelaySettings.h"

namespace full
{

namespace
{
/** One preset: every setting but Bypass, in the engine's order and units. Choices as option
    indices: flavour 0 Digital, 1 Tape, 2 Analog, 3 Diffuse; mode 0 Stereo, 1 Ping-pong, 2 Dual;
    div 0 "1/2", 1 "1/4", 2 "1/8", 3 "1/8 D", 4 "1/8 T", 5 "1/16"; sync and hold 0 or 1. */
struct Row
{
    const char* name;
    float values[delay::idx::bypass];
};

// clang-format off
const Row rows[] = {
    // name                time  tempo  feedback  lowcut  highcut  duck  mix  out  spread  moddepth  modrate  width  flavour  mode  div  sync  hold
    {"Default",           { 380,   120,       42,    120,    7000,    0,  28,   0,     50,        0,     0.6,   100,       1,    0,   2,    0,    0}},
    {"Slapback",          { 105,   120,       10,    160,    6500,    0,  30,   0,     50,        0,     0.6,    70,       1,    0,   2,    0,    0}},
    {"Dub Tape Echo",     { 430,   120,       86,    180,    2600,    0,  36,   0,     50,       10,    0.35,   120,       1,    0,   3,    1,    0}},
    {"Ping-pong Eighths", { 250,   120,       50,    220,    9000,    0,  32,   0,     50,        0,     0.6,   100,       0,    1,   2,    1,    0}},
    {"Dotted Analog",     { 375,   120,       46,    120,    4800,    0,  30,   0,     50,        6,     0.5,   100,       2,    0,   3,    1,    0}},
    {"Ducked Vocal",      { 500,   120,       38,    260,    6000,   70,  36,   0,     50,        0,     0.6,   110,       1,    0,   1,    1,    0}},
    {"Diffuse Wash",      { 540,   120,       74,    200,    5200,   20,  38,   0,     50,       28,     0.3,   160,       3,    0,   2,    0,    0}},
    {"Chorus Echo",       {  24,   120,       18,     80,   12000,    0,  42,   0,     50,       55,     0.8,   150,       0,    0,   2,    0,    0}},
    {"Frozen Loop",       { 500,   120,       60,    120,    9000,    0,  50,   0,     50,        0,     0.6,   100,       0,    0,   0,    1,    1}},
    {"Wide Dual",         { 320,   120,       40,    150,    7500,    0,  32,   0,     58,        0,     0.6,   180,       1,    2,   2,    0,    0}},
    {"Triplet Bounce",    { 167,   120,       44,    200,    7000,    0,  28,   0,     50,        0,     0.6,   100,       1,    1,   4,    1,    0}},
    {"Half-note Drift",   {1000,   120,       62,    300,    3400,   35,  30,   0,     50,       18,     0.2,   140,       1,    0,   0,    1,    0}},
    {"Lo-fi Sixteenths",  { 125,   120,       58,    420,    2200,    0,  30,   0,     50,       14,     4.5,    60,       2,    0,   5,    1,    0}},
};
// clang-format on
} // namespace

std::vector<zk::Preset> factoryPresets()
{
    const auto settings = delay::settingsList();
    std::vector<zk::Preset> presets;
    for (const auto& row : rows)
    {
        zk::Preset preset{row.name, {}};
        for (int i = 0; i < delay::idx::bypass; ++i)
            preset.values.emplace_back(settings[(size_t)i].id, row.values[i]);
        presets.push_back(std::move(preset));
    }
    return presets;
}

} // namespace full

