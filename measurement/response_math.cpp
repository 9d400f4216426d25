// Response checks, resampling, weighted RMS, peaking levels and smoothing.
#include "measurement/response_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <new>
#include <numbers>
#include <vector>

#include "model/filter_math.h"

namespace velmox::measurement {

namespace {
// Used as the smallest magnitude accepted for a divisor and as the floor under a level's
// magnitude, where it caps attenuation at 20 * log10(1e-12) = -240 dB.
constexpr double kTiny = 1e-12;
}  // namespace

void AutoEqDefaultParams(AutoEqParams* params) {
  if (params) *params = AutoEqParams{};
}

bool IsFiniteValue(double x) {
  return !std::isnan(x) && x >= -DBL_MAX && x <= DBL_MAX;
}

int ValidateResponse(const MeasurementPoint* points, std::size_t count) {
  if (!points || count == 0) return kAutoEqMissingArgument;
  for (std::size_t i = 0; i < count; ++i) {
    const double f = points[i].frequency;
    if (!IsFiniteValue(f) || !IsFiniteValue(points[i].value) || f <= 0.0)
      return kAutoEqInvalidValue;
    // Equal neighbours fail as well as falling ones. Strictly rising frequencies keep the
    // differences of logarithms used as divisors or weights above zero, and let the smoothing
    // windows move forward only.
    if (i > 0 && !(f > points[i - 1].frequency)) return kAutoEqInvalidValue;
  }
  return kAutoEqOk;
}

int ValidateSmoothingWidths(const SmoothingWidths* widths) {
  if (!widths) return kAutoEqMissingArgument;
  if (!IsFiniteValue(widths->peak) || !(widths->peak > 0.0) || !IsFiniteValue(widths->mean) ||
      !(widths->mean > 0.0)) {
    return kAutoEqInvalidValue;
  }
  return kAutoEqOk;
}

void SmoothingDefaults(SmoothingWidths* widths) {
  if (widths) *widths = SmoothingWidths{};
}

// The points are not validated here: they must already satisfy ValidateResponse, because the scans
// rely on rising order and the interpolation takes logarithms. The indices a and b become the
// first and last points inside the range, and points outside it take no part, even as
// interpolation neighbours.
int ResampleLogGrid(const MeasurementPoint* points, std::size_t count, const AutoEqParams& params,
                    double* gridFrequencies, double* gridLevels) {
  if (!points || count == 0 || !gridFrequencies || !gridLevels || params.points < 2) {
    return kAutoEqInvalidValue;
  }
  const double f1 = params.minFreq;
  const double f2 = params.maxFreq;
  std::size_t a = 0;
  while (a < count && !(points[a].frequency >= f1)) ++a;
  if (a == count) return kAutoEqInvalidValue;
  std::size_t b = count - 1;
  while (b > a && points[b].frequency > f2) --b;
  if (b <= a) return kAutoEqInvalidValue;

  const int n = params.points;
  std::size_t i = a;
  for (int j = 0; j < n; ++j) {
    // Equal ratios between steps: 20 to 20000 Hz with n = 4 gives 20, 200, 2000 and 20000. The
    // earlier check for at least 2 points keeps the divisor n - 1 above zero.
    const double g = f1 * std::pow(f2 / f1, static_cast<double>(j) / (n - 1));
    gridFrequencies[j] = g;
    if (g <= points[a].frequency) {
      gridLevels[j] = points[a].value;
    } else if (g >= points[b].frequency) {
      gridLevels[j] = points[b].value;
    } else {
      while (i + 1 < b && points[i + 1].frequency <= g) ++i;
      // Here p is the last point at or below g and q the next one, at most points[b]. Since g
      // rises with j, i is carried over between grid steps instead of being searched again. With p
      // = (100, 0), q = (400, 6) and g = 200, the level is 6 * ln 2 / ln 4 = 3.
      const MeasurementPoint& p = points[i];
      const MeasurementPoint& q = points[i + 1];
      gridLevels[j] = p.value + (q.value - p.value) * (std::log(g) - std::log(p.frequency)) /
                                    (std::log(q.frequency) - std::log(p.frequency));
    }
  }
  return kAutoEqOk;
}

double WeightedRmsError(const double* f, const double* e, std::size_t n) {
  if (!f || !e || n == 0) return 0.0;
  if (n == 1) return std::fabs(e[0]);
  double sumW = 0.0;
  double sumWe = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double w;
    // An end point has one neighbour, so it gets half of one gap; an inner point gets half of
    // both. For 100, 200 and 400 the weights are ln2/2, ln2 and ln2/2, so errors 1, 0, 1 give
    // sqrt(0.5), about 0.707.
    if (i == 0) {
      w = (std::log(f[1]) - std::log(f[0])) / 2.0;
    } else if (i == n - 1) {
      w = (std::log(f[n - 1]) - std::log(f[n - 2])) / 2.0;
    } else {
      w = (std::log(f[i + 1]) - std::log(f[i - 1])) / 2.0;
    }
    sumW += w;
    sumWe += w * e[i] * e[i];
  }
  // The weights add up to ln(last) - ln(first), so equal frequencies give zero. The negated
  // comparison also sends a NaN sum here instead of into the division.
  if (!(sumW > 0.0)) return 0.0;
  return std::sqrt(sumWe / sumW);
}

int DesignPeakingBiquad(double f0, double q, double gainDb, double fs, double* b0, double* b1,
                        double* b2, double* a1, double* a2) {
  if (!b0 || !b1 || !b2 || !a1 || !a2) return kAutoEqMissingArgument;
  if (!IsFiniteValue(f0) || !IsFiniteValue(q) || !IsFiniteValue(gainDb) || !IsFiniteValue(fs) ||
      f0 <= 0.0 || fs <= 0.0 || f0 >= fs / 2.0 || q <= 0.0) {
    return kAutoEqInvalidValue;
  }
  // The degenerate cases the shared design would turn into infinities.
  const double amplitude = std::pow(10.0, gainDb / 20.0);
  const double w = 2.0 * std::numbers::pi * f0 / fs;
  const double s = std::sin(w);
  const double c = std::cos(w);
  // This is the angle of the lower band edge, a fraction of w: q = 1 gives about 0.618 * w. As q
  // grows it approaches w, so h, the difference of the two cosines, shrinks towards zero and the
  // next check rejects the design.
  const double dw = (std::sqrt(4.0 * q * q + 1.0) - 1.0) * w / (2.0 * q);
  const double h = 2.0 * (std::cos(dw) - c);
  if (std::fabs(h) < kTiny) return kAutoEqNumericalFailure;
  double r = std::sin(dw) * s / h;
  if (amplitude < 1.0) r *= amplitude;
  if (std::fabs(2.0 * r + s) < kTiny) return kAutoEqNumericalFailure;

  // The outputs are written only from here on, so a failed design leaves them untouched. Gain
  // comes before q in this call, the reverse of this function's own parameters; all are doubles,
  // so a swap would compile silently. The coefficient a[0] is not passed on: SectionLevelDb uses
  // 1.0 in its place.
  const model::Biquad bq = model::PeakingEqCoefficients(fs, f0, gainDb, q);
  *b0 = bq.b[0];
  *b1 = bq.b[1];
  *b2 = bq.b[2];
  *a1 = bq.a[1];
  *a2 = bq.a[2];
  return kAutoEqOk;
}

FrequencyTrig TrigAt(double frequency, double sampleRate) {
  // Angle per sample; the doubled angle serves the two-sample delay terms. At 12000 Hz and a 48000
  // Hz rate x is pi/2, giving cosines 0 and -1 and sines 1 and 0, up to rounding.
  const double x = 2.0 * std::numbers::pi * frequency / sampleRate;
  return {std::cos(x), std::sin(x), std::cos(2.0 * x), std::sin(2.0 * x)};
}

int DesignPeakingSection(const AutoEqBand& band, double sampleRate, PeakingSection* section) {
  return DesignPeakingBiquad(band.frequency, band.q, band.gain, sampleRate, &section->b0,
                             &section->b1, &section->b2, &section->a1, &section->a2);
}

int SectionLevelDb(const PeakingSection& s, const FrequencyTrig& t, double* level) {
  // Numerator and denominator are evaluated separately as complex numbers on the unit circle, and
  // the level comes from the ratio of their magnitudes.
  const double nRe = s.b0 + s.b1 * t.cos1 + s.b2 * t.cos2;
  const double nIm = -(s.b1 * t.sin1 + s.b2 * t.sin2);
  const double dRe = 1.0 + s.a1 * t.cos1 + s.a2 * t.cos2;
  const double dIm = -(s.a1 * t.sin1 + s.a2 * t.sin2);
  const double dMag = std::sqrt(dRe * dRe + dIm * dIm);
  if (dMag < kTiny) return kAutoEqNumericalFailure;
  // The floor keeps log10 away from zero when the numerator vanishes at this frequency.
  const double mag = std::max(std::sqrt(nRe * nRe + nIm * nIm) / dMag, kTiny);
  *level = 20.0 * std::log10(mag);
  return kAutoEqOk;
}

bool BandIsAudible(const AutoEqBand& band) {
  // BandSetResponse skips inaudible bands before designing them, so a disabled band with an
  // invalid frequency or q cannot make the whole set fail.
  return band.enabled != 0 && std::fabs(band.gain) > 1e-9;
}

int PeakingBandResponse(double frequency, const AutoEqBand& band, double sampleRate,
                        double* response) {
  if (!response) return kAutoEqMissingArgument;
  PeakingSection section;
  // The enabled flag and the gain threshold are not consulted here, so a disabled band still
  // reports the level it would have.
  const int rc = DesignPeakingSection(band, sampleRate, &section);
  if (rc != kAutoEqOk) return rc;
  return SectionLevelDb(section, TrigAt(frequency, sampleRate), response);
}

int BandSetResponse(const double* frequencies, std::size_t count, const AutoEqBand* bands,
                    std::size_t bandCount, double sampleRate, double* responses) {
  if (!frequencies || !responses) return kAutoEqMissingArgument;
  if (bandCount > 0 && !bands) return kAutoEqMissingArgument;
  std::fill(responses, responses + count, 0.0);
  // Band by band, so each filter is designed once; every point still sums
  // its filters in band order.
  for (std::size_t b = 0; b < bandCount; ++b) {
    if (!BandIsAudible(bands[b])) continue;
    PeakingSection section;
    int rc = DesignPeakingSection(bands[b], sampleRate, &section);
    if (rc != kAutoEqOk) return rc;
    for (std::size_t j = 0; j < count; ++j) {
      double level = 0.0;
      rc = SectionLevelDb(section, TrigAt(frequencies[j], sampleRate), &level);
      if (rc != kAutoEqOk) return rc;
      // Filters in series multiply their magnitudes, so their decibel levels add: +3 and -1 give
      // +2. If a later band fails, the sums so far remain in the array.
      responses[j] += level;
    }
  }
  return kAutoEqOk;
}

int ApplyBandsToResponse(const MeasurementPoint* points, std::size_t count, const AutoEqBand* bands,
                         std::size_t bandCount, double sampleRate, MeasurementPoint* pointsOut,
                         double* scratch) {
  if (!pointsOut) return kAutoEqMissingArgument;
  int rc = ValidateResponse(points, count);
  if (rc != kAutoEqOk) return rc;
  if (bandCount > 0 && !bands) return kAutoEqMissingArgument;
  // Checked here because a set without audible bands never reaches the design step that would
  // reject a bad rate.
  if (!IsFiniteValue(sampleRate) || !(sampleRate > 0.0)) return kAutoEqInvalidValue;
  std::vector<double> own;
  std::vector<double> frequencies;
  try {
    // The local vector owns the fallback buffer, so scratch stays valid until the function
    // returns.
    if (!scratch) {
      own.resize(count);
      scratch = own.data();
    }
    frequencies.resize(count);
  } catch (const std::bad_alloc&) {
    return kAutoEqOutOfMemory;
  }
  for (std::size_t i = 0; i < count; ++i) frequencies[i] = points[i].frequency;
  rc = BandSetResponse(frequencies.data(), count, bands, bandCount, sampleRate, scratch);
  if (rc != kAutoEqOk) return rc;
  // Output starts only after every band has succeeded, and each element reads only its own index,
  // so pointsOut may be the same array as points.
  for (std::size_t i = 0; i < count; ++i) {
    pointsOut[i] = {points[i].frequency, points[i].value + scratch[i]};
  }
  return kAutoEqOk;
}

int FindSmoothingWindow(const MeasurementPoint* points, std::size_t count, double centre,
                        double width, std::size_t* windowStart, std::size_t* windowEnd,
                        std::size_t* runningStart, std::size_t* runningEnd) {
  if (!points || !windowStart || !windowEnd || !runningStart || !runningEnd) {
    return kAutoEqMissingArgument;
  }
  // Half the width lies on each side of the centre: 1.25 octaves gives k of about 1.542, so a
  // centre of 1000 Hz covers roughly 648 to 1542 Hz.
  const double k = std::pow(2.0, width / 2.0);
  std::size_t& start = *runningStart;
  std::size_t& end = *runningEnd;
  while (start < count && centre / k > points[start].frequency) ++start;
  // Across a wide gap start can overtake the old end; raising end first keeps the window from
  // having a negative length.
  end = std::max(end, start);
  while (end < count && centre * k >= points[end].frequency) ++end;
  if (start >= end) return kAutoEqNumericalFailure;
  *windowStart = start;
  *windowEnd = end;
  return kAutoEqOk;
}

int SmoothResponse(const MeasurementPoint* points, std::size_t count, const SmoothingWidths& widths,
                   MeasurementPoint* pointsOut) {
  if (!pointsOut) return kAutoEqMissingArgument;
  if (pointsOut == points) return kAutoEqInvalidValue;
  int rc = ValidateResponse(points, count);
  if (rc != kAutoEqOk) return rc;
  rc = ValidateSmoothingWidths(&widths);
  if (rc != kAutoEqOk) return rc;
  std::vector<double> maxima;
  std::vector<double> prefix;
  std::deque<std::size_t> candidates;
  try {
    maxima.resize(count);
    prefix.resize(count + 1);
  } catch (const std::bad_alloc&) {
    return kAutoEqOutOfMemory;
  }

  // Peak pass. Both window ends only move forward, so a queue of indices
  // with falling values yields each window's maximum in linear time (the
  // same value a scan of the window finds).
  std::size_t start = 0, end = 0, runStart = 0, runEnd = 0, added = 0;
  for (std::size_t i = 0; i < count; ++i) {
    rc = FindSmoothingWindow(points, count, points[i].frequency, widths.peak, &start, &end,
                             &runStart, &runEnd);
    if (rc != kAutoEqOk) return rc;
    for (; added < end; ++added) {
      // A value no larger than the newcomer can never be a maximum again, since the newcomer stays
      // in the window longer. Values 3, 5, 4 leave 5 and 4 queued; on a tie the later index is
      // kept.
      while (!candidates.empty() && points[candidates.back()].value <= points[added].value) {
        candidates.pop_back();
      }
      candidates.push_back(added);
    }
    while (candidates.front() < start) candidates.pop_front();
    // The queue cannot be empty: each window contains its own centre point, and the newest index
    // added, end - 1, is not below start.
    maxima[i] = points[candidates.front()].value;
  }

  prefix[0] = 0.0;
  // Running sums give any window's total by one subtraction. Maxima 2, 4, 6 give 0, 2, 6, 12, so
  // window [1, 3) has the mean (12 - 2) / 2 = 5.
  for (std::size_t i = 0; i < count; ++i) prefix[i + 1] = prefix[i] + maxima[i];

  // The mean pass starts again at the lowest centre. Indices left at the top of the array by the
  // peak pass could not move back.
  start = end = runStart = runEnd = 0;
  for (std::size_t i = 0; i < count; ++i) {
    rc = FindSmoothingWindow(points, count, points[i].frequency, widths.mean, &start, &end,
                             &runStart, &runEnd);
    if (rc != kAutoEqOk) return rc;
    pointsOut[i] = {points[i].frequency,
                    (prefix[end] - prefix[start]) / static_cast<double>(end - start)};
  }
  return kAutoEqOk;
}

}  // namespace velmox::measurement
