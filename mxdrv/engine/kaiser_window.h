// The Kaiser window that shapes every band-limiting filter of the driver and its
// tools (the output resampler, the PCM interpolator, pdxbuild's resampler).
#pragma once

// Kaiser's beta for a stop band `stopbandDb` decibels down (Kaiser's formula, for
// stop bands of more than 50 dB).
double KaiserBeta(double stopbandDb);

// The window at `r`, the distance from its centre as a fraction of its half width:
// 1 at the centre, falling to its edge at |r| = 1, and 0 beyond.
double KaiserWindow(double r, double beta);
