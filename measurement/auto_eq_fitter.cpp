// Automatic EQ fitter: greedy placement, Gauss-Newton refinement, rounding.
#include "measurement/auto_eq_fitter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "measurement/response_math.h"

namespace velmox::measurement {

namespace {

// Fits peaking filters to a measured response by working on the error, the target minus the
// measured level minus the filters' summed response, all in dB. AutoEqFit resamples the points to
// a log grid, then repeatedly places a filter at the largest error, refines the whole set through
// Refine and keeps it only if the weighted RMS falls enough. Refine linearises the response with
// Jacobian, gets a step from SolveNormalEquations and tries it at shrinking lengths. The accepted
// set is refined once more, rounded by FinalizeBands and measured against the original points by
// ComputeFitStats. Helpers pass failures up as status codes, and the public entry points that
// build a Grid turn std::bad_alloc into one.
constexpr double kTiny = 1e-12;
constexpr double kLineSearchFactors[] = {1.0, 0.5, 0.25, 0.1, 0.05};

// The fitting grid with each point's trigonometry computed once.
struct Grid {
  // Borrowed, not copied: the frequency array must outlive the grid and keep its address.
  const double* frequencies = nullptr;
  std::size_t count = 0;
  double sampleRate = 0.0;
  std::vector<FrequencyTrig> trig;

  Grid(const double* f, std::size_t n, double fs) : frequencies(f), count(n), sampleRate(fs) {
    trig.resize(n);
    for (std::size_t j = 0; j < n; ++j) trig[j] = TrigAt(f[j], fs);
  }
};

// One filter's level at every grid point; `audible` false (and `out` left
// alone) for a filter that a set's level skips.
int BandLevels(const Grid& grid, const AutoEqBand& band, double* out, bool* audible) {
  *audible = BandIsAudible(band);
  // Success with nothing written, so callers must test the flag before reading `out`, which may
  // still hold another filter's levels.
  if (!*audible) return kAutoEqOk;
  PeakingSection section;
  int rc = DesignPeakingSection(band, grid.sampleRate, &section);
  if (rc != kAutoEqOk) return rc;
  for (std::size_t j = 0; j < grid.count; ++j) {
    rc = SectionLevelDb(section, grid.trig[j], &out[j]);
    if (rc != kAutoEqOk) return rc;
  }
  return kAutoEqOk;
}

// The set's level, summed in band order from 0 as BandSetResponse does.
int SetLevels(const Grid& grid, const AutoEqBand* bands, std::size_t bandCount, double* out,
              std::vector<double>& scratch) {
  // Starting from zero makes an empty or wholly inaudible set a flat 0 dB response.
  std::fill(out, out + grid.count, 0.0);
  // The buffer belongs to the caller, so the many calls of a line search reuse one allocation.
  scratch.resize(grid.count);
  for (std::size_t b = 0; b < bandCount; ++b) {
    bool audible = false;
    const int rc = BandLevels(grid, bands[b], scratch.data(), &audible);
    if (rc != kAutoEqOk) return rc;
    if (!audible) continue;
    // Filters in series multiply their magnitudes, so their dB levels add.
    for (std::size_t j = 0; j < grid.count; ++j) out[j] += scratch[j];
  }
  return kAutoEqOk;
}

// Fills a row-major matrix with one row per grid point and column 3 * b + p for parameter p of
// filter b (0 gain, 1 ln f, 2 ln Q). Two filters on 600 points give 600 rows of 6. Its vectors may
// throw std::bad_alloc, which the public callers catch.
int Jacobian(const Grid& grid, const AutoEqParams& params, const AutoEqBand* bands,
             std::size_t bandCount, double* response, double* matrix) {
  const std::size_t n = grid.count;
  const std::size_t columns = 3 * bandCount;
  // levels[b]: filter b alone; prefix[b]: filters 0..b-1 summed in order.
  std::vector<double> levels(bandCount * n);
  // One row more than there are filters: row 0 stays all zero as the base of the first filter, and
  // the last row is the full response.
  std::vector<double> prefix((bandCount + 1) * n, 0.0);
  std::vector<char> audible(bandCount);
  std::vector<double> upper(n), lower(n), sumUpper(n), sumLower(n);
  for (std::size_t b = 0; b < bandCount; ++b) {
    bool a = false;
    const int rc = BandLevels(grid, bands[b], &levels[b * n], &a);
    if (rc != kAutoEqOk) return rc;
    audible[b] = a;
    double* next = &prefix[(b + 1) * n];
    const double* previous = &prefix[b * n];
    // An inaudible filter passes the previous sum on unchanged, because its row in `levels` was
    // never filled.
    for (std::size_t j = 0; j < n; ++j) next[j] = a ? previous[j] + levels[b * n + j] : previous[j];
  }
  std::copy(&prefix[bandCount * n], &prefix[bandCount * n] + n, response);

  for (std::size_t b = 0; b < bandCount; ++b) {
    for (int p = 0; p < 3; ++p) {
      AutoEqBand up = bands[b];
      AutoEqBand down = bands[b];
      double spacing = 0.0;
      if (p == 0) {
        // Both probes are held to the limits, so at a limit the difference becomes one-sided and
        // is divided by the distance really moved. With maxGainDb 12 and a gain of 12, the probes
        // are 12 and 11.9 and the spacing is 0.1, not 0.2.
        up.gain = std::min(params.maxGainDb, bands[b].gain + 0.1);
        down.gain = std::max(params.minGainDb, bands[b].gain - 0.1);
        spacing = up.gain - down.gain;
      } else if (p == 1) {
        // The probe is a ratio of about 1 percent each way, so the derivative is per unit of ln f
        // and its spacing is 0.02 away from the limits. Refine must apply the resulting step
        // through exp.
        up.frequency = std::min(params.maxFreq, bands[b].frequency * std::exp(0.01));
        down.frequency = std::max(params.minFreq, bands[b].frequency * std::exp(-0.01));
        spacing = std::log(up.frequency / down.frequency);
      } else {
        // The same in ln Q, with a spacing of 0.1 away from the limits.
        up.q = std::min(params.maxQ, bands[b].q * std::exp(0.05));
        down.q = std::max(params.minQ, bands[b].q * std::exp(-0.05));
        spacing = std::log(up.q / down.q);
      }
      // Each probe is a different filter from the unmoved one, so its audibility is asked
      // separately and not taken from `audible`.
      bool upAudible = false, downAudible = false;
      int rc = BandLevels(grid, up, upper.data(), &upAudible);
      if (rc != kAutoEqOk) return rc;
      rc = BandLevels(grid, down, lower.data(), &downAudible);
      if (rc != kAutoEqOk) return rc;
      const double* base = &prefix[b * n];
      for (std::size_t j = 0; j < n; ++j) {
        sumUpper[j] = upAudible ? base[j] + upper[j] : base[j];
        sumLower[j] = downAudible ? base[j] + lower[j] : base[j];
      }
      // The later filters are added one at a time and not as a ready-made suffix sum:
      // floating-point addition depends on grouping, and another grouping could change the last
      // bits.
      for (std::size_t t = b + 1; t < bandCount; ++t) {
        if (!audible[t]) continue;
        const double* l = &levels[t * n];
        for (std::size_t j = 0; j < n; ++j) {
          sumUpper[j] += l[j];
          sumLower[j] += l[j];
        }
      }
      const std::size_t column = 3 * b + static_cast<std::size_t>(p);
      for (std::size_t j = 0; j < n; ++j) {
        // Equal lower and upper limits are allowed for gain and Q and give no spacing. The zero
        // column then means the parameter has no influence, and the solver returns a zero step for
        // it.
        matrix[j * columns + column] =
            spacing > kTiny ? (sumUpper[j] - sumLower[j]) / spacing : 0.0;
      }
    }
  }
  return kAutoEqOk;
}

// A positive error means the level is too low and more gain is needed: target 80, measured 76 and
// correction 3 leave 1 dB.
void Errors(const AutoEqParams& params, const double* levels, const double* correction,
            std::size_t n, double* errors) {
  for (std::size_t j = 0; j < n; ++j) errors[j] = params.targetDb - levels[j] - correction[j];
}

// Changes `bands` only when a trial lowers the RMS, so the set never ends worse than it began by
// that measure, and the RMS written belongs to the bands left behind. If the starting set itself
// cannot be evaluated, the error is returned and `rmsOut` is not written.
int Refine(const Grid& grid, const double* levels, const AutoEqParams& params, AutoEqBand* bands,
           std::size_t bandCount, int iterations, double* rmsOut) {
  if (!rmsOut || bandCount == 0) return kAutoEqInvalidValue;
  const std::size_t n = grid.count;
  const std::size_t columns = 3 * bandCount;
  std::vector<double> response, trialResponse, errors, trialErrors, matrix, step, scratch;
  std::vector<AutoEqBand> trial;
  try {
    response.resize(n);
    trialResponse.resize(n);
    errors.resize(n);
    trialErrors.resize(n);
    matrix.resize(n * columns);
    step.assign(columns, 0.0);
    trial.resize(bandCount);
    scratch.resize(n);
  } catch (const std::bad_alloc&) {
    return kAutoEqOutOfMemory;
  }
  int rc = SetLevels(grid, bands, bandCount, response.data(), scratch);
  if (rc != kAutoEqOk) return rc;
  Errors(params, levels, response.data(), n, errors.data());
  double rms = WeightedRmsError(grid.frequencies, errors.data(), n);

  for (int iteration = 0; iteration < iterations; ++iteration) {
    // Breaking off is enough here: `bands` and `rms` still describe the last accepted set, which
    // is a usable result.
    if (Jacobian(grid, params, bands, bandCount, response.data(), matrix.data()) != kAutoEqOk)
      break;
    // Jacobian has just recomputed the response for the current bands, so errors and derivatives
    // belong to the same point, as the linear model requires.
    Errors(params, levels, response.data(), n, errors.data());
    if (SolveNormalEquations(matrix.data(), errors.data(), n, columns, step.data()) != kAutoEqOk) {
      break;
    }
    for (std::size_t b = 0; b < bandCount; ++b) {
      // The linear model holds only near the current set, so one step moves a filter by at most 3
      // dB, a frequency factor of exp(0.25), about 1.28, and a Q factor of exp(0.5), about 1.65.
      step[3 * b] = std::clamp(step[3 * b], -3.0, 3.0);
      step[3 * b + 1] = std::clamp(step[3 * b + 1], -0.25, 0.25);
      step[3 * b + 2] = std::clamp(step[3 * b + 2], -0.5, 0.5);
    }
    bool taken = false;
    bool failed = false;
    // The first factor that improves the RMS is taken, even if a shorter one might do better.
    for (const double factor : kLineSearchFactors) {
      for (std::size_t b = 0; b < bandCount; ++b) {
        trial[b] = bands[b];
        // Each trial starts from `bands` and not from the trial before it, so the factors do not
        // add up.
        trial[b].gain = bands[b].gain + factor * step[3 * b];
        // Frequency and Q were differentiated in logarithms, so their steps multiply. That also
        // keeps both positive whatever the step's sign.
        trial[b].frequency = bands[b].frequency * std::exp(factor * step[3 * b + 1]);
        trial[b].q = bands[b].q * std::exp(factor * step[3 * b + 2]);
        // Clamping comes before the evaluation, so a trial is judged by the values that would
        // really be kept.
        ClampBand(&trial[b], params);
      }
      if (SetLevels(grid, trial.data(), bandCount, trialResponse.data(), scratch) != kAutoEqOk) {
        failed = true;
        break;
      }
      Errors(params, levels, trialResponse.data(), n, trialErrors.data());
      const double trialRms = WeightedRmsError(grid.frequencies, trialErrors.data(), n);
      // The margin keeps rounding noise from counting as progress. A NaN also fails this
      // comparison and is not accepted.
      if (trialRms + 1e-9 < rms) {
        CopyBands(bands, trial.data(), bandCount);
        rms = trialRms;
        taken = true;
        break;
      }
    }
    // When no factor helped, another iteration would start from the same bands and find the same
    // step. An RMS below 0.01 dB is close enough to stop.
    if (failed || !taken || rms < 0.01) break;
  }
  *rmsOut = rms;
  return kAutoEqOk;
}

}  // namespace

// AutoEqFit relies on these limits for its array sizes and divisions, so a relaxed limit has to be
// checked against its code as well.
int ValidateAutoEqParams(const AutoEqParams* p, int bandCapacity) {
  if (!p) return kAutoEqMissingArgument;
  const double values[] = {p->sampleRate, p->targetDb,        p->minFreq, p->maxFreq,
                           p->minGainDb,  p->maxGainDb,       p->minQ,    p->maxQ,
                           p->stopRmsDb,  p->minImprovementDb};
  // The target level has no range check below, so this loop is the only test it gets.
  for (const double v : values) {
    if (!IsFiniteValue(v)) return kAutoEqInvalidValue;
  }
  // The upper frequency must lie strictly below half the sample rate: at 32000 Hz the default
  // 20000 is refused, since the limit is 16000. Holding maxBands to bandCapacity keeps the final
  // copy within the caller's array.
  const bool valid = p->sampleRate > 0.0 && p->minFreq >= 20.0 && p->minFreq < p->maxFreq &&
                     p->maxFreq < p->sampleRate / 2.0 && p->points >= 32 && p->points <= 4096 &&
                     p->maxBands >= 1 && p->maxBands <= 31 && p->maxBands <= bandCapacity &&
                     p->minGainDb >= -18.0 && p->maxGainDb <= 12.0 &&
                     p->minGainDb <= p->maxGainDb && p->minQ >= 0.404 && p->minQ > 0.0 &&
                     p->maxQ <= 28.852 && p->minQ <= p->maxQ && p->stopRmsDb >= 0.0 &&
                     p->minImprovementDb >= 0.0 && p->refineIterations > 0 &&
                     p->finalIterations > 0;
  return valid ? kAutoEqOk : kAutoEqInvalidValue;
}

// The sample rate is read from `params`, so it has to be set first. Both ends are written only
// after all checks pass, and a refused range leaves the old one whole.
int SetAutoEqRange(AutoEqParams* params, double minFreq, double maxFreq) {
  if (!params) return kAutoEqMissingArgument;
  const double fs = params->sampleRate;
  if (!IsFiniteValue(fs) || !IsFiniteValue(minFreq) || !IsFiniteValue(maxFreq) || !(fs > 0.0) ||
      !(minFreq >= 20.0) || !(minFreq < maxFreq) || !(maxFreq < fs / 2.0)) {
    return kAutoEqInvalidValue;
  }
  params->minFreq = minFreq;
  params->maxFreq = maxFreq;
  return kAutoEqOk;
}

// Walks outwards from the peak in both directions and measures the width in Hz. If a 6 dB error at
// 1000 Hz stays at 3 dB or more from 800 to 1200 Hz, Q is 1000 / 400 = 2.5. `k` must be below
// `count`.
double EstimateBandQ(const double* f, const double* e, std::size_t count, std::size_t k,
                     double minQ, double maxQ) {
  const double v = e[k];
  if (std::fabs(v) < 1e-9) return minQ;
  // Multiplying by the sign lets one test serve peaks and dips. A neighbour of exactly 0 passes
  // the sign test but fails the half-size test.
  const double s = v >= 0.0 ? 1.0 : -1.0;
  const double half = std::fabs(v) / 2.0;
  std::size_t i = k;
  while (i > 0 && e[i - 1] * s >= 0.0 && std::fabs(e[i - 1]) >= half) --i;
  std::size_t j = k;
  while (j + 1 < count && e[j + 1] * s >= 0.0 && std::fabs(e[j + 1]) >= half) ++j;
  const double width = f[j] - f[i];
  if (!(width > 0.0)) return maxQ;
  return std::clamp(f[k] / width, minQ, maxQ);
}

int BandSetJacobian(const double* gridFrequencies, const double* /*gridLevels*/, std::size_t count,
                    const AutoEqParams& params, const AutoEqBand* bands, std::size_t bandCount,
                    double* response, double* matrix) {
  if (!gridFrequencies || !response || (bandCount > 0 && (!bands || !matrix))) {
    return kAutoEqMissingArgument;
  }
  try {
    const Grid grid(gridFrequencies, count, params.sampleRate);
    // Without filters the response is flat and the matrix has no columns, so it may be null and is
    // not touched.
    if (bandCount == 0) {
      std::fill(response, response + count, 0.0);
      return kAutoEqOk;
    }
    return Jacobian(grid, params, bands, bandCount, response, matrix);
  } catch (const std::bad_alloc&) {
    return kAutoEqOutOfMemory;
  }
}

// Accumulates A = JᵀJ and g = Jᵀe in one pass over the rows, then solves A d = g. For a single
// column J = (1, 2) and e = (2, 4), A is 5 and g is 10, so the step is 2 apart from the tiny
// ridge.
int SolveNormalEquations(const double* J, const double* e, std::size_t rows, std::size_t columns,
                         double* step) {
  if (columns == 0) return kAutoEqInvalidValue;
  if (!J || !e || !step) return kAutoEqMissingArgument;
  const std::size_t p = columns;
  std::vector<double> a, g;
  try {
    a.assign(p * p, 0.0);
    g.assign(p, 0.0);
  } catch (const std::bad_alloc&) {
    return kAutoEqOutOfMemory;
  }
  for (std::size_t j = 0; j < rows; ++j) {
    const double* row = J + j * p;
    for (std::size_t r = 0; r < p; ++r) {
      const double x = row[r];
      g[r] += x * e[j];
      double* out = &a[r * p];
      // A is symmetric, so only the upper triangle is summed over the many rows. The loop after
      // this one mirrors it, because elimination with row swaps needs the full matrix.
      for (std::size_t c = r; c < p; ++c) out[c] += x * row[c];
    }
  }
  for (std::size_t r = 0; r < p; ++r) {
    for (std::size_t c = 0; c < r; ++c) a[r * p + c] = a[c * p + r];
  }
  // The ridge also carries a parameter without influence: its diagonal becomes 1e-12, which is not
  // below kTiny, and with a zero right-hand side its step is 0 instead of a failure of the whole
  // system.
  for (std::size_t i = 0; i < p; ++i) a[i * p + i] += 1e-12 * std::max(1.0, a[i * p + i]);

  for (std::size_t i = 0; i < p; ++i) {
    std::size_t pivot = i;
    for (std::size_t r = i + 1; r < p; ++r) {
      if (std::fabs(a[r * p + i]) > std::fabs(a[pivot * p + i])) pivot = r;
    }
    if (std::fabs(a[pivot * p + i]) < kTiny) return kAutoEqNumericalFailure;
    if (pivot != i) {
      // Columns left of i are already eliminated and are not read again, so the swap can start at
      // i. The right-hand side must move along with its row.
      for (std::size_t c = i; c < p; ++c) std::swap(a[i * p + c], a[pivot * p + c]);
      std::swap(g[i], g[pivot]);
    }
    for (std::size_t r = i + 1; r < p; ++r) {
      const double factor = a[r * p + i] / a[i * p + i];
      if (factor == 0.0) continue;
      for (std::size_t c = i; c < p; ++c) a[r * p + c] -= factor * a[i * p + c];
      g[r] -= factor * g[i];
    }
  }
  // The test comes before the decrement, so the unsigned index runs from p - 1 down to 0 without
  // wrapping. Each row needs the steps of the later columns, hence the backward order.
  for (std::size_t k = p; k-- > 0;) {
    const double diagonal = a[k * p + k];
    if (std::fabs(diagonal) < kTiny) return kAutoEqNumericalFailure;
    double sum = g[k];
    for (std::size_t c = k + 1; c < p; ++c) sum -= a[k * p + c] * step[c];
    step[k] = sum / diagonal;
  }
  return kAutoEqOk;
}

int RefineBands(const double* gridFrequencies, const double* gridLevels, std::size_t count,
                const AutoEqParams& params, AutoEqBand* bands, std::size_t bandCount,
                int iterations, double* rmsOut) {
  if (!rmsOut || bandCount == 0) return kAutoEqInvalidValue;
  if (!gridFrequencies || !gridLevels || !bands) return kAutoEqMissingArgument;
  // The grid and Jacobian allocate outside Refine's own handler, so running out of memory is
  // caught here. `bands` may by then hold steps already accepted.
  try {
    const Grid grid(gridFrequencies, count, params.sampleRate);
    return Refine(grid, gridLevels, params, bands, bandCount, iterations, rmsOut);
  } catch (const std::bad_alloc&) {
    return kAutoEqOutOfMemory;
  }
}

void ClampBand(AutoEqBand* band, const AutoEqParams& params) {
  if (!band) return;
  band->frequency = std::min(std::max(band->frequency, params.minFreq), params.maxFreq);
  band->q = std::min(std::max(band->q, params.minQ), params.maxQ);
  band->gain = std::min(std::max(band->gain, params.minGainDb), params.maxGainDb);
}

// Copies forwards, so `destination` must not start inside the source range.
void CopyBands(AutoEqBand* destination, const AutoEqBand* source, std::size_t count) {
  if (!destination || !source) return;
  std::copy(source, source + count, destination);
}

// `scale` is the reciprocal of the step and must not be 0. With scale 10, -1.25 becomes -12.5,
// then -13, then -1.3.
double RoundToStep(double value, double scale) {
  const double y = value * scale;
  const double rounded = y >= 0.0 ? std::floor(y + 0.5) : std::ceil(y - 0.5);
  return rounded / scale;
}

int FinalizeBands(AutoEqBand* bands, int* bandCount, const AutoEqParams& params) {
  if (!bandCount || (*bandCount > 0 && !bands)) return kAutoEqMissingArgument;
  int kept = 0;
  // Compacts in place: `kept` never passes `i`, so no filter is overwritten before it has been
  // read.
  for (int i = 0; i < *bandCount; ++i) {
    AutoEqBand band = bands[i];
    ClampBand(&band, params);
    band.frequency = RoundToStep(band.frequency, 1.0);
    band.q = RoundToStep(band.q, 1000.0);
    band.gain = RoundToStep(band.gain, 10.0);
    band.kind = 0;
    // After rounding, a gain is either 0 or at least 0.1 dB in size, so this drops just the
    // filters that rounded to nothing: 0.04 becomes 0 and goes, 0.06 becomes 0.1 and stays.
    if (std::fabs(band.gain) < 0.05) continue;
    band.enabled = 1;
    bands[kept++] = band;
  }
  *bandCount = kept;
  // Insertion sort, enough for such short lists. The strict comparison leaves filters of equal
  // frequency in their order.
  for (int i = 1; i < kept; ++i) {
    const AutoEqBand band = bands[i];
    int j = i;
    while (j > 0 && bands[j - 1].frequency > band.frequency) {
      bands[j] = bands[j - 1];
      --j;
    }
    bands[j] = band;
  }
  return kAutoEqOk;
}

// Works on the measured points themselves and not on the fitting grid, so its RMS values can
// differ from those the fitter steered by.
int ComputeFitStats(const MeasurementPoint* points, std::size_t count, const AutoEqParams& params,
                    const AutoEqBand* bands, int bandCount, AutoEqStats* stats) {
  if (!points || !stats || (bandCount > 0 && !bands)) return kAutoEqMissingArgument;
  std::vector<double> f, before, response, after;
  try {
    for (std::size_t i = 0; i < count; ++i) {
      if (points[i].frequency >= params.minFreq && points[i].frequency <= params.maxFreq) {
        f.push_back(points[i].frequency);
        before.push_back(params.targetDb - points[i].value);
      }
    }
    response.resize(f.size());
    after.resize(f.size());
  } catch (const std::bad_alloc&) {
    return kAutoEqOutOfMemory;
  }
  if (f.empty()) return kAutoEqInvalidValue;
  stats->rmsBefore = WeightedRmsError(f.data(), before.data(), f.size());
  const int rc = BandSetResponse(f.data(), f.size(), bands, static_cast<std::size_t>(bandCount),
                                 params.sampleRate, response.data());
  if (rc != kAutoEqOk) return rc;
  // The extremes start at 0 and not at the first residual, which gives the zeros that the record
  // promises when one sign does not occur.
  stats->maxAbsResidual = stats->maxResidual = stats->minResidual = 0.0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double r = before[i] - response[i];
    after[i] = r;
    stats->maxAbsResidual = std::max(stats->maxAbsResidual, std::fabs(r));
    stats->maxResidual = std::max(stats->maxResidual, r);
    stats->minResidual = std::min(stats->minResidual, r);
  }
  stats->rmsAfter = WeightedRmsError(f.data(), after.data(), f.size());
  stats->bandCount = bandCount;
  stats->maxGain = stats->minGain = stats->maxQ = 0.0;
  for (int i = 0; i < bandCount; ++i) {
    stats->maxGain = std::max(stats->maxGain, bands[i].gain);
    stats->minGain = std::min(stats->minGain, bands[i].gain);
    stats->maxQ = std::max(stats->maxQ, bands[i].q);
  }
  return kAutoEqOk;
}

int AutoEqFit(const MeasurementPoint* points, std::size_t count, const AutoEqParams* params,
              AutoEqBand* bands, int bandCapacity, AutoEqStats* stats) {
  if (!stats) return kAutoEqMissingArgument;
  *stats = AutoEqStats{};
  stats->status = kAutoEqInvalidValue;
  if (!bands) return kAutoEqMissingArgument;
  // Returns from here on go through this, so that the record and the return value carry the same
  // status.
  const auto finish = [stats](int rc) {
    stats->status = rc;
    return rc;
  };
  int rc = ValidateResponse(points, count);
  if (rc != kAutoEqOk) return finish(rc);
  rc = ValidateAutoEqParams(params, bandCapacity);
  if (rc != kAutoEqOk) return finish(rc);
  // Validation has refused a null pointer by now, so the reference can be formed.
  const AutoEqParams& p = *params;
  const auto n = static_cast<std::size_t>(p.points);

  try {
    std::vector<double> f(n), m(n), c(n, 0.0), e(n), scratch(n);
    // `accepted` holds the set known to be good, while `candidates` is the working copy that
    // Refine may change. A rejected round therefore needs no undoing.
    std::vector<AutoEqBand> accepted(static_cast<std::size_t>(p.maxBands));
    std::vector<AutoEqBand> candidates(static_cast<std::size_t>(p.maxBands));
    rc = ResampleLogGrid(points, count, p, f.data(), m.data());
    if (rc != kAutoEqOk) return finish(rc);
    // The grid points into `f`, which must not be resized from here on.
    const Grid grid(f.data(), n, p.sampleRate);

    for (std::size_t j = 0; j < n; ++j) e[j] = p.targetDb - m[j];
    double rms = WeightedRmsError(f.data(), e.data(), n);
    std::size_t accepted_count = 0;
    // A round either adds one filter or ends the loop, so accepted_count equals `round` here and
    // candidates[accepted_count] stays in range.
    for (int round = 0; round < p.maxBands; ++round) {
      if (rms <= p.stopRmsDb) break;
      std::size_t k = 0;
      for (std::size_t j = 1; j < n; ++j) {
        if (std::fabs(e[j]) > std::fabs(e[k])) k = j;
      }
      if (std::fabs(e[k]) < 1e-6) break;
      CopyBands(candidates.data(), accepted.data(), accepted_count);
      AutoEqBand& added = candidates[accepted_count];
      // The error at the peak is the gain that is lacking there, so it becomes the starting gain:
      // -6 dB at 100 Hz places a -6 dB filter at 100 Hz.
      added = AutoEqBand{f[k], EstimateBandQ(f.data(), e.data(), n, k, p.minQ, p.maxQ), e[k], 0, 1};
      ClampBand(&added, p);
      double refined = 0.0;
      // The earlier filters are refined along with the new one, because overlapping responses
      // shift what each of them should contribute.
      rc = Refine(grid, m.data(), p, candidates.data(), accepted_count + 1, p.refineIterations,
                  &refined);
      if (rc != kAutoEqOk) return finish(rc);
      // Stopping is right and not just trying again: the next round would see the same errors and
      // pick the same peak. With the default 0.01, a fall from 2.000 to 1.995 is refused.
      if (rms - refined < p.minImprovementDb) break;
      ++accepted_count;
      CopyBands(accepted.data(), candidates.data(), accepted_count);
      rc = SetLevels(grid, accepted.data(), accepted_count, c.data(), scratch);
      if (rc != kAutoEqOk) return finish(rc);
      for (std::size_t j = 0; j < n; ++j) e[j] = p.targetDb - m[j] - c[j];
      rms = WeightedRmsError(f.data(), e.data(), n);
    }
    // Refine refuses an empty set, and a response already within stopRmsDb leaves none placed.
    if (accepted_count > 0) {
      double unused = 0.0;
      rc = Refine(grid, m.data(), p, accepted.data(), accepted_count, p.finalIterations, &unused);
      if (rc != kAutoEqOk) return finish(rc);
    }
    int finalCount = static_cast<int>(accepted_count);
    FinalizeBands(accepted.data(), &finalCount, p);
    // The caller's array is first written here, so earlier failures leave it as it was.
    CopyBands(bands, accepted.data(), static_cast<std::size_t>(finalCount));
    // The statistics are taken from the rounded filters, so they describe what is returned and not
    // the finer values before rounding.
    return finish(ComputeFitStats(points, count, p, bands, finalCount, stats));
  } catch (const std::bad_alloc&) {
    return finish(kAutoEqOutOfMemory);
  }
}

}  // namespace velmox::measurement
