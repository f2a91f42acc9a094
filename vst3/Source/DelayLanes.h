#pragma once

// What the loop's schedules take from the engine when a block starts and give back when it ends,
// written once so that every schedule starts from the same values and leaves the engine in the same
// state. Included only by the loops. Audio thread; no allocation.

#include "DelayEngine.h"
#include "DelayLoopSteps.h"

namespace delay
{

DELAY_INLINE LinesAt Engine::linesAt() noexcept
{
    return {bufL.data(), bufR.data(), mask, size, channels[0].hold, channels[1].hold};
}

template <class T> DELAY_INLINE ColourCoefficients<T> Engine::colourCoefficients() const noexcept
{
    const Corners& c = corners;
    return {T::both(tapeA),
            T::both(tapeB),
            T::both(anAtt),
            T::both(anRel),
            T::both(dcA),
            LaneBiquad<T>(c.lowCut),
            LaneBiquad<T>(c.highCut),
            LaneBiquad<T>(c.bucketBrigade),
            c.lowCutOn,
            c.highCutOn};
}

template <int FL, class T>
DELAY_INLINE void Engine::endLanes(const ColourLanes<T>& states, T inPk, T wetPk, double lm, double e, int m,
                                   const AllPassLanes& allPass, BlockPeaks& pk) noexcept
{
    states.template storeInto<FL>(channels);
    unpair(inPk, pk.inputL, pk.inputR);
    unpair(wetPk, pk.wetL, pk.wetR);
    pk.limiter = lm;
    ducking.envelope = e;
    if constexpr (FL == diffuse)
        apW = allPass.w;
    else
        apW = (apW + m) & apMask; // the all-pass write index moves on every sample, used or not
}

} // namespace delay
