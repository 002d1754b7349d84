/*
 * Computes the Kaiser window from the Bessel function's power series, normalised by its value at
 * beta so the centre is 1.
 */
#include "kaiser_window.h"

#include <cmath>

namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  // Each term is the last times (x/2k)²; the loop stops once a term falls below double precision,
  // or after 63 terms.
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

double KaiserBeta(double stopbandDb) { return 0.1102 * (stopbandDb - 8.7); }

KaiserShape KaiserShapeOf(double beta) { return KaiserShape{beta, BesselI0(beta)}; }

double KaiserWindow(double r, const KaiserShape& shape) {
  // Also keeps sqrt's argument non-negative.
  if (std::fabs(r) >= 1.0) return 0.0;
  return BesselI0(shape.beta * std::sqrt(1.0 - r * r)) / shape.besselI0OfBeta;
}

double KaiserWindow(double r, double beta) { return KaiserWindow(r, KaiserShapeOf(beta)); }
