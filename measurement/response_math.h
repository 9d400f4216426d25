// Numerical ground of the automatic EQ: response checks, resampling to the
// fitting grid, the log-weighted RMS error, peaking-filter levels and the
// two-stage fractional-octave smoothing. Plain functions returning the
// status codes of auto_eq_types.h; no state, any thread.
#pragma once

#include <cstddef>

#include "measurement/auto_eq_types.h"
#include "measurement/measurement_records.h"

namespace velmox::measurement {

// Widths of the two smoothing passes, in octaves.
struct SmoothingWidths {
  double peak = 0.625;
  double mean = 1.25;
};

// True when x is not NaN and lies within +-DBL_MAX.
bool IsFiniteValue(double x);
// -1 for null points or count 0; -2 when a frequency or value is not finite,
// a frequency is not above 0 or not above the one before; else 0.
int ValidateResponse(const MeasurementPoint* points, std::size_t count);
// -1 for null; -2 when a width is not finite or not above 0; else 0.
int ValidateSmoothingWidths(const SmoothingWidths* widths);
// Writes 0.625 and 1.25 octaves; null is ignored.
void SmoothingDefaults(SmoothingWidths* widths);

// Resamples the points onto params.points log-spaced frequencies from
// params.minFreq to params.maxFreq (both arrays hold params.points values):
// the ends are held flat, inner points are interpolated linearly over ln f.
// -2 unless at least two points lie within the range (or on bad arguments).
int ResampleLogGrid(const MeasurementPoint* points, std::size_t count, const AutoEqParams& params,
                    double* gridFrequencies, double* gridLevels);

// sqrt(sum w e^2 / sum w), each point weighted by half the span of the ln f
// axis it covers; 0 for null inputs or count 0, |e0| for one point.
double WeightedRmsError(const double* frequencies, const double* errors, std::size_t count);

// The EQ's peaking section (shared with the model's filter math: the band is
// designed from its lower band edge and a cut mirrors the boost; at f0 the
// gain is exactly gainDb). -1 for a missing output; -2 for a value that is
// not finite, f0 <= 0, f0 >= fs/2, q <= 0 or fs <= 0; -5 for a degenerate
// design.
int DesignPeakingBiquad(double f0, double q, double gainDb, double sampleRate, double* b0,
                        double* b1, double* b2, double* a1, double* a2);

// Level in dB of one peaking filter at `frequency`.
int PeakingBandResponse(double frequency, const AutoEqBand& band, double sampleRate,
                        double* response);

// Summed level of the enabled filters whose |gain| > 1e-9 at each frequency
// (0 everywhere for an empty set); the first failure returns its code.
int BandSetResponse(const double* frequencies, std::size_t count, const AutoEqBand* bands,
                    std::size_t bandCount, double sampleRate, double* responses);

// points_out[i] = (f_i, v_i + the filter set's level at f_i). `scratch`
// (count doubles) is optional.
int ApplyBandsToResponse(const MeasurementPoint* points, std::size_t count, const AutoEqBand* bands,
                         std::size_t bandCount, double sampleRate, MeasurementPoint* pointsOut,
                         double* scratch = nullptr);

// Window of points within centre / 2^(width/2) .. centre * 2^(width/2):
// [*windowStart, *windowEnd). The running indices only move forward, so
// centres must be visited in increasing order with both reset to 0 first.
// -1 for missing pointers, -5 for an empty window.
int FindSmoothingWindow(const MeasurementPoint* points, std::size_t count, double centre,
                        double width, std::size_t* windowStart, std::size_t* windowEnd,
                        std::size_t* runningStart, std::size_t* runningEnd);

// Smoothed response with the same frequencies: the maximum over each point's
// peak window, then the mean of those maxima over its mean window, so narrow
// dips are filled. -1 for a missing output, -2 when the output is the input.
int SmoothResponse(const MeasurementPoint* points, std::size_t count, const SmoothingWidths& widths,
                   MeasurementPoint* pointsOut);

// The building blocks of the filter levels, exposed so the fitter can reuse
// a grid's trigonometry and each filter's design between evaluations; every
// level above is computed through them, so cached and direct results agree
// bit for bit.
struct PeakingSection {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};
struct FrequencyTrig {
  double cos1 = 1.0, sin1 = 0.0, cos2 = 1.0, sin2 = 0.0;
};
FrequencyTrig TrigAt(double frequency, double sampleRate);
int DesignPeakingSection(const AutoEqBand& band, double sampleRate, PeakingSection* section);
int SectionLevelDb(const PeakingSection& section, const FrequencyTrig& trig, double* level);
// Whether a filter contributes to a set's level at all.
bool BandIsAudible(const AutoEqBand& band);

}  // namespace velmox::measurement
