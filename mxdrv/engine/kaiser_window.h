// The Kaiser window that shapes every band-limiting filter of the driver and its
// tools (the output resampler, the PCM interpolator, pdxbuild's resampler).
#pragma once

// Kaiser's beta for a stop band `stopbandDb` decibels down (Kaiser's formula, for
// stop bands of more than 50 dB).
double KaiserBeta(double stopbandDb);

// The window at `r`, the distance from its centre as a fraction of its half width:
// 1 at the centre, falling to its edge at |r| = 1, and 0 beyond.
double KaiserWindow(double r, double beta);

// A beta with the Bessel function's value there, by which every point of the
// window is divided: a filter's many taps take it from here instead of working it
// out again for each. KaiserWindow(r, KaiserShapeOf(beta)) is KaiserWindow(r, beta)
// to the last bit.
struct KaiserShape {
  double beta;
  double besselI0OfBeta;
};
KaiserShape KaiserShapeOf(double beta);
double KaiserWindow(double r, const KaiserShape& shape);
