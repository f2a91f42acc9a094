#pragma once

#include <cmath>
#include <limits>

namespace delay
{

/** The sine of a phase that moves on by the same step block after block (the tape's wow and
    flutter), by turning a unit vector instead of calling the library: two multiplications and an
    addition for each of sine and cosine.

    The phase itself stays the truth and moves exactly as before; the vector only follows it. It is
    set afresh from std::sin and std::cos whenever the phase did not just move on by the step from
    where the vector stands (first use, a wrap past 2 pi, a reset) and after every
    `resyncSteps` turns, so rounding in the turns cannot build up: between two fresh starts the
    sine stays within 5e-14 of std::sin (the README gives the figure measured).

    Audio thread; no allocation. */
class StepSine
{
public:
    static constexpr int resyncSteps = 64;

    /** before: the phase the caller had; step: what it added, with cs = cos(step) and
        sn = sin(step); after: the phase it has now. Returns sin(after). */
    double next(double before, double step, double cs, double sn, double after) noexcept
    {
        if (before == at && left > 0 && after == before + step)
        {
            const double s1 = s * cs + c * sn;
            c = c * cs - s * sn;
            s = s1;
            --left;
        }
        else
        {
            s = std::sin(after);
            c = std::cos(after);
            left = resyncSteps;
        }
        at = after;
        return s;
    }

private:
    double at = std::numeric_limits<double>::quiet_NaN(); ///< the phase s and c are the sine and cosine of
    double s = 0.0, c = 1.0;
    int left = 0; ///< turns before the next fresh start
};

} // namespace delay
