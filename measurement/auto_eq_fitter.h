// The automatic EQ fitter: peaking filters that bring a measured response
// close to a flat target. Filters are placed greedily where the remaining
// error is largest, refined together by a damped Gauss-Newton method with a
// line search, and rounded to values the unit takes. Plain functions
// returning the status codes of auto_eq_types.h; scratch memory per call; any
// thread.
#pragma once

#include <cstddef>

#include "measurement/auto_eq_types.h"
#include "measurement/measurement_records.h"

namespace velmox::measurement {

// 0 when every limit holds (see the .cpp), -1 for null params, else -2.
int ValidateAutoEqParams(const AutoEqParams* params, int bandCapacity);

// Sets the fitted range when sampleRate, minFreq and maxFreq are finite,
// sampleRate > 0 and 20 <= minFreq < maxFreq < sampleRate / 2; -1 for null
// params, -2 otherwise.
int SetAutoEqRange(AutoEqParams* params, double minFreq, double maxFreq);

// Fits up to params.maxBands filters to `points` (a valid response).
// `bands` holds at least params.maxBands entries (`bandCapacity`). Returns
// the status, also stored in stats->status; on success the first
// stats->bandCount bands are the result, sorted by frequency. -1 for a null
// stats record or band array.
int AutoEqFit(const MeasurementPoint* points, std::size_t count, const AutoEqParams* params,
              AutoEqBand* bands, int bandCapacity, AutoEqStats* stats);

// Q for a new filter at grid index `peak`: the peak's frequency over the
// width where the error keeps its sign and at least half its size, held to
// minQ..maxQ; maxQ for a one-point peak, minQ for an error below 1e-9.
double EstimateBandQ(const double* frequencies, const double* errors, std::size_t count,
                     std::size_t peak, double minQ, double maxQ);

// Refines the bands in place over the grid (up to `iterations` Gauss-Newton
// steps over gain, ln f and ln Q) and writes the final weighted RMS error.
// -2 for a null RMS output or no bands. A failure inside an iteration only
// ends the refinement.
int RefineBands(const double* gridFrequencies, const double* gridLevels, std::size_t count,
                const AutoEqParams& params, AutoEqBand* bands, std::size_t bandCount,
                int iterations, double* rmsOut);

// The bands' summed response and its central-difference derivatives
// (matrix row j: per filter d/dgain, d/dln f, d/dln Q). Each column costs
// one filter's response: the other filters' responses are cached and summed
// in band order, so the result equals two whole band-set responses per
// column bit for bit.
int BandSetJacobian(const double* gridFrequencies, const double* gridLevels, std::size_t count,
                    const AutoEqParams& params, const AutoEqBand* bands, std::size_t bandCount,
                    double* response, double* matrix);

// Least-squares step d of J d = e through the normal equations (ridge
// 1e-12 max(1, A_ii), Gaussian elimination with partial pivoting). -2 for
// no columns, -5 for a singular system.
int SolveNormalEquations(const double* matrix, const double* errors, std::size_t rows,
                         std::size_t columns, double* step);

// Frequency to minFreq..maxFreq, Q to minQ..maxQ, gain to minGainDb..maxGainDb.
void ClampBand(AutoEqBand* band, const AutoEqParams& params);
void CopyBands(AutoEqBand* destination, const AutoEqBand* source, std::size_t count);
// Clamps and rounds (1 Hz, 0.001, 0.1 dB), drops filters under 0.05 dB and
// sorts the rest by frequency (stable).
int FinalizeBands(AutoEqBand* bands, int* bandCount, const AutoEqParams& params);
// x rounded half away from zero to a multiple of 1/scale.
double RoundToStep(double value, double scale);
// Statistics over the points within minFreq..maxFreq (-2 when none).
int ComputeFitStats(const MeasurementPoint* points, std::size_t count, const AutoEqParams& params,
                    const AutoEqBand* bands, int bandCount, AutoEqStats* stats);

}  // namespace velmox::measurement
