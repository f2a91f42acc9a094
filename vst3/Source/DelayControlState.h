#pragma once

// The control block's stages as small records, one per stage in signal order: what the settings
// ask for, the flavour switch with its fade, the smoothed values, the loop filters' corners, the
// modulation with the tape's wander, and the ducking. The control block (DelayControl.cpp) moves
// each one block on; the loop reads them as ramps. Plain values; audio thread; no allocation.

#include "DelayBiquad.h"
#include "DelayFlavours.h"
#include "DelaySettings.h"
#include "DelaySine.h"

namespace delay
{

/** What a control block takes from the settings and the host's tempo alone, kept with the values
    it came from (the settings bit for bit), so that it is worked out again only when they change. */
struct Targets
{
    float key[idx::count] = {};
    double bpm = 0.0;
    bool hasBpm = false, valid = false;
    int revision = 0; ///< the frame's settings revision when `key` was taken

    int mode = 0;                                 ///< 0 Stereo, 1 Ping-pong, 2 Dual
    int flavour = 0;                              ///< the flavour asked for, 0 .. 3
    bool holdOn = false;                          ///< the hold switch
    double leftMs = 0.0;                          ///< left delay, ms
    double glidingLeft = 0.0, glidingRight = 0.0; ///< wanted delays, samples, for gliding heads
    double wholeLeft = 0.0, wholeRight = 0.0;     ///< the same to the whole sample, for crossfading heads
    double feedback = 0.0, pingPong = 0.0, hold = 0.0; ///< 0 .. 1.1, 0 or 1, 0 or 1
    double width = 0.0;                                ///< 0 .. 2
    double modSwingSamples = 0.0;                      ///< modulation swing each way
    double wanderSamplesPerSecond = 0.0; ///< the tape's wander at this delay: fs, less below wanderFullMs
};

/** The glide shares 1 - e^(-m / (tau fs)) of a control block of m samples, and what the tape's
    wander moves by in such a block. */
struct BlockSteps
{
    int samples = 0;
    double glide20ms = 0.0, hold = 0.0, duckDown = 0.0, duckUp = 0.0;
    double wowRadians = 0.0, wowCos = 1.0, wowSin = 0.0;             ///< wow phase step, its cos and sin
    double flutterRadians = 0.0, flutterCos = 1.0, flutterSin = 0.0; ///< flutter phase step, its cos and sin
    double driftShare = 0.0, driftShareRoot = 0.0; ///< the drift's first smoothing share and its square root
    double driftSmoothShare = 0.0;                 ///< the drift's second smoothing share
};

/** The flavour in use and the fade around a change of flavour. */
struct FlavourSwitch
{
    int inUse = digital;       ///< 0 Digital, 1 Tape, 2 Analog, 3 Diffuse
    double fadeGain = 1.0;     ///< 0 .. 1
    bool glidingHeads = false; ///< Tape and Analog glide their heads; Digital and Diffuse crossfade
};

/** The values that glide block by block towards their targets. */
struct Glides
{
    double feedback = 0.0;        ///< 0 .. 1.1
    double pingPong = 0.0;        ///< 0 .. 1
    double hold = 0.0;            ///< 0 .. 1
    double width = 1.0;           ///< 0 .. 2
    double modSwingSamples = 0.0; ///< modulation swing each way
};

/** The loop filters' and the bucket brigade's corners in use, with their coefficients. */
struct Corners
{
    double lowCutHz = 20.0, highCutHz = 20000.0, bucketBrigadeHz = 4500.0;
    Biquad lowCut, highCut, bucketBrigade;
    bool lowCutOn = false, highCutOn = false; ///< in the loop's path
};

/** The modulation's LFO and the tape's wander: wow, flutter and a twice-smoothed random drift. */
struct Wander
{
    double lfoRadians = 0.0, wowRadians = 0.0, flutterRadians = 0.0; ///< phases
    StepSine wowSine, flutterSine;        ///< sin(wowRadians) and sin(flutterRadians), block after block
    double drift = 0.0, driftFirst = 0.0; ///< the drift after its second and its first smoothing
    unsigned int seed = driftSeed;        ///< the drift's random generator
};

/** Ducking: the input's envelope, the gain it gives the repeats, and the reduction reported. */
struct Ducking
{
    double envelope = 0.0;    ///< linear, followed per sample by the loop
    double gain = 1.0;        ///< 0 .. 1
    double reductionDb = 0.0; ///< positive
};

/** Where the heads are sent in a block, samples. */
struct HeadDelays
{
    double left = 0.0, right = 0.0;
};

} // namespace delay
