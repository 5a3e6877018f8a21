#include "synth/measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace wob::synth {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSilence = -std::numeric_limits<double>::infinity();

// ---- K-weighting --------------------------------------------------------------------------------

struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The two K-weighting stages as BS.1770 gives them, for 48 kHz.
constexpr Biquad kShelf48{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                          0.73248077421585};
constexpr Biquad kHighPass48{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
constexpr double kShelfHz = 1681.97;    // where the shelf turns: the frequency kept exact at any rate
constexpr double kHighPassHz = 38.135;  // the high-pass corner, likewise

// The same filter at another sample rate: undo the 48 kHz bilinear transform into an analogue filter
// and apply it again at `rate`, each prewarped at `exact_hz` so the response there does not move.
Biquad at_rate(const Biquad& f, double exact_hz, int rate) {
  if (rate == 48000) return f;
  const double k1 = 1 / std::tan(kPi * exact_hz / 48000);
  const double k2 = 1 / std::tan(kPi * exact_hz / rate);
  // An analogue biquad (A s^2 + B s + C) / (D s^2 + E s + F) from the digital one.
  auto analogue = [k1](double c0, double c1, double c2) {
    return std::array<double, 3>{c0 - c1 + c2, 2 * k1 * (c0 - c2), k1 * k1 * (c0 + c1 + c2)};
  };
  auto digital = [k2](const std::array<double, 3>& p) {
    return std::array<double, 3>{p[0] * k2 * k2 + p[1] * k2 + p[2], 2 * (p[2] - p[0] * k2 * k2),
                                 p[0] * k2 * k2 - p[1] * k2 + p[2]};
  };
  const auto num = digital(analogue(f.b0, f.b1, f.b2));
  const auto den = digital(analogue(1, f.a1, f.a2));
  return {num[0] / den[0], num[1] / den[0], num[2] / den[0], den[1] / den[0], den[2] / den[0]};
}

void filter(const Biquad& f, std::vector<double>& x) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& s : x) {
    const double y = f.b0 * s + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = s;
    y2 = y1;
    y1 = y;
    s = y;
  }
}

double lufs_of(double mean_square) { return mean_square > 0 ? -0.691 + 10 * std::log10(mean_square) : kSilence; }

// ---- Spectra ------------------------------------------------------------------------------------

using Complex = std::complex<double>;

// In-place radix-2 FFT; the size must be a power of two.
void fft(std::vector<Complex>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const Complex step = std::polar(1.0, -2 * kPi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      Complex w = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const Complex u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The power spectrum of the whole sound, from 0 Hz to half the rate; element k is k * rate / size Hz.
struct Power {
  std::vector<double> bins;
  double hz_per_bin = 0;
};

Power power_spectrum(const std::vector<double>& x, int rate) {
  std::vector<Complex> a(power_of_two_at_least(std::max<std::size_t>(x.size(), 2)));
  std::copy(x.begin(), x.end(), a.begin());
  fft(a);
  Power p;
  p.hz_per_bin = static_cast<double>(rate) / static_cast<double>(a.size());
  p.bins.resize(a.size() / 2 + 1);
  for (std::size_t k = 0; k < p.bins.size(); ++k) {
    // Every bin but 0 Hz and the top one stands for its mirror image as well.
    const double twice = (k == 0 || k == a.size() / 2) ? 1 : 2;
    p.bins[k] = twice * std::norm(a[k]);
  }
  return p;
}

// ---- The picture --------------------------------------------------------------------------------

// Dark violet through red and orange to pale yellow, for a level from 0 (quiet) to 1 (full scale).
std::array<std::uint8_t, 3> heat(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const auto c = [](double x) { return static_cast<std::uint8_t>(std::clamp(x, 0.0, 1.0) * 255 + 0.5); };
  return {c(1.6 * v - 0.1), c(1.7 * v * v - 0.2 * v), c(0.3 + 0.6 * std::sin(kPi * v) - 0.3 * v + v * v * v)};
}

}  // namespace

std::vector<double> to_unit(const std::vector<std::int16_t>& samples) {
  std::vector<double> x(samples.size());
  std::transform(samples.begin(), samples.end(), x.begin(), [](std::int16_t s) { return s / 32767.0; });
  return x;
}

double integrated_loudness(const std::vector<double>& x, int rate) {
  if (x.empty()) return kSilence;
  std::vector<double> k = x;
  filter(at_rate(kShelf48, kShelfHz, rate), k);
  filter(at_rate(kHighPass48, kHighPassHz, rate), k);

  // Running sums of the squares, so each block's mean square costs two look-ups.
  std::vector<double> sum(k.size() + 1, 0.0);
  for (std::size_t i = 0; i < k.size(); ++i) sum[i + 1] = sum[i] + k[i] * k[i];
  const std::size_t block = std::min(k.size(), static_cast<std::size_t>(std::lround(0.4 * rate)));
  const std::size_t step = std::max<std::size_t>(1, block / 4);
  std::vector<double> blocks;
  for (std::size_t at = 0; at + block <= k.size(); at += step) {
    blocks.push_back((sum[at + block] - sum[at]) / static_cast<double>(block));
  }

  auto mean_above = [&](double gate_lufs) {
    double total = 0;
    std::size_t count = 0;
    for (double z : blocks) {
      if (lufs_of(z) > gate_lufs) {
        total += z;
        ++count;
      }
    }
    return count ? total / static_cast<double>(count) : 0.0;
  };
  const double absolute = mean_above(-70);
  if (absolute <= 0) return kSilence;
  return lufs_of(mean_above(lufs_of(absolute) - 10));
}

double sample_peak_db(const std::vector<double>& x) {
  double p = 0;
  for (double s : x) p = std::max(p, std::abs(s));
  return p > 0 ? 20 * std::log10(p) : kSilence;
}

double true_peak_db(const std::vector<double>& x) {
  // Three points between each pair of samples, by a Blackman-windowed sinc reaching 16 samples each way
  // (a gentler window ripples by a percent or so, which is a tenth of a decibel of false peak).
  constexpr int kReach = 16;
  constexpr int kPhases = 4;
  std::array<std::array<double, 2 * kReach>, kPhases> taps{};
  for (int p = 1; p < kPhases; ++p) {
    for (int j = 0; j < 2 * kReach; ++j) {
      const double t = static_cast<double>(p) / kPhases + kReach - 1 - j;  // distance to sample n - kReach + 1 + j
      const double w = 0.42 + 0.5 * std::cos(kPi * t / kReach) + 0.08 * std::cos(2 * kPi * t / kReach);
      taps[p][j] = std::sin(kPi * t) / (kPi * t) * w;
    }
  }
  double p = 0;
  const auto n = static_cast<std::ptrdiff_t>(x.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    p = std::max(p, std::abs(x[i]));
    for (int ph = 1; ph < kPhases; ++ph) {
      double y = 0;
      for (int j = 0; j < 2 * kReach; ++j) {
        const std::ptrdiff_t m = i - kReach + 1 + j;
        if (m >= 0 && m < n) y += x[m] * taps[ph][j];
      }
      p = std::max(p, std::abs(y));
    }
  }
  return p > 0 ? 20 * std::log10(p) : kSilence;
}

double share_below(const std::vector<double>& x, int rate, double hz) {
  const Power p = power_spectrum(x, rate);
  double low = 0, total = 0;
  for (std::size_t k = 0; k < p.bins.size(); ++k) {
    total += p.bins[k];
    if (static_cast<double>(k) * p.hz_per_bin < hz) low += p.bins[k];
  }
  return total > 0 ? low / total : 0;
}

double spectral_centroid(const std::vector<double>& x, int rate) {
  const Power p = power_spectrum(x, rate);
  double weighted = 0, total = 0;
  for (std::size_t k = 0; k < p.bins.size(); ++k) {
    weighted += static_cast<double>(k) * p.hz_per_bin * p.bins[k];
    total += p.bins[k];
  }
  return total > 0 ? weighted / total : 0;
}

Measures measure(const std::vector<std::int16_t>& samples, int rate) {
  const std::vector<double> x = to_unit(samples);
  Measures m;
  m.seconds = static_cast<double>(x.size()) / rate;
  m.lufs = integrated_loudness(x, rate);
  m.peak_db = sample_peak_db(x);
  m.true_peak_db = true_peak_db(x);
  m.low_share = share_below(x, rate, kLowSpeakerHz);
  m.centroid_hz = spectral_centroid(x, rate);
  return m;
}

std::vector<std::int16_t> read_wav(const std::string& path, int* rate) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  std::ostringstream all;
  all << in.rdbuf();
  const std::string b = all.str();
  auto le = [&b](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  auto fail = [&path](const std::string& why) -> std::runtime_error { return std::runtime_error(path + ": " + why); };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) throw fail("not a WAV file");

  bool have_format = false;
  std::uint32_t file_rate = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = le(at + 4, 4);
    const std::size_t body = at + 8;
    if (size > b.size() - body) throw fail("chunk \"" + id + "\" runs past the end of the file");
    if (id == "fmt ") {
      if (size < 16) throw fail("format chunk too short");
      if (le(body, 2) != 1 || le(body + 2, 2) != 1 || le(body + 14, 2) != 16) {
        throw fail("not 16-bit mono PCM");
      }
      file_rate = le(body + 4, 4);
      have_format = true;
    } else if (id == "data") {
      if (!have_format) throw fail("data before the format chunk");
      std::vector<std::int16_t> out(size / 2);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(le(body + 2 * i, 2));
      if (rate) *rate = static_cast<int>(file_rate);
      return out;
    }
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  throw fail("no data chunk");
}

Picture spectrogram(const std::vector<double>& x, int rate) {
  constexpr std::size_t kWindow = 1024;
  constexpr double kStepSeconds = 0.0025;
  constexpr int kEnvelope = 64, kGap = 2, kSpectrum = 300;
  constexpr double kLowHz = 100, kHighHz = 16000, kFloorDb = -80;
  const auto step = static_cast<std::size_t>(std::lround(kStepSeconds * rate));

  Picture pic;
  pic.width = static_cast<int>(std::max<std::size_t>(1, (x.size() + step - 1) / step));
  pic.height = kEnvelope + kGap + kSpectrum;
  pic.rgba.assign(static_cast<std::size_t>(pic.width) * pic.height * 4, 0);
  auto put = [&pic](int px, int py, std::array<std::uint8_t, 3> c) {
    std::uint8_t* p = &pic.rgba[(static_cast<std::size_t>(py) * pic.width + px) * 4];
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
  };
  for (int py = 0; py < pic.height; ++py)
    for (int px = 0; px < pic.width; ++px) put(px, py, {24, 20, 32});

  std::vector<double> window(kWindow);
  for (std::size_t i = 0; i < kWindow; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / kWindow);
  const double full_scale = kWindow / 4.0;  // a full-scale sine's magnitude in its bin under this window

  for (int px = 0; px < pic.width; ++px) {
    const auto centre = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(px) * step);
    // The envelope: the peak level over this column's 2.5 ms, from -60 dB at the bottom to 0 at the top.
    double peak = 0;
    for (std::size_t i = centre; i < std::min(x.size(), static_cast<std::size_t>(centre) + step); ++i) {
      peak = std::max(peak, std::abs(x[i]));
    }
    const double level = peak > 0 ? std::clamp(1 + 20 * std::log10(peak) / 60, 0.0, 1.0) : 0;
    for (int py = 0; py < kEnvelope; ++py) {
      if (kEnvelope - py <= level * kEnvelope) put(px, py, {143, 211, 244});
    }

    std::vector<Complex> a(kWindow);
    for (std::size_t i = 0; i < kWindow; ++i) {
      const std::ptrdiff_t at = centre - static_cast<std::ptrdiff_t>(kWindow / 2) + static_cast<std::ptrdiff_t>(i);
      if (at >= 0 && at < static_cast<std::ptrdiff_t>(x.size())) a[i] = x[at] * window[i];
    }
    fft(a);
    for (int row = 0; row < kSpectrum; ++row) {
      const double hz = kLowHz * std::pow(kHighHz / kLowHz, 1 - (row + 0.5) / kSpectrum);
      const double bin = hz * kWindow / rate;
      const auto lo = static_cast<std::size_t>(bin);
      const double frac = bin - static_cast<double>(lo);
      const double mag = std::abs(a[lo]) * (1 - frac) + std::abs(a[lo + 1]) * frac;
      const double db = mag > 0 ? 20 * std::log10(mag / full_scale) : kFloorDb;
      put(px, kEnvelope + kGap + row, heat(1 - db / kFloorDb));
    }
  }

  // Guides: the low-speaker limit in red, 1 kHz and 4 kHz faintly, and a tick every 100 ms.
  auto row_of = [&](double hz) {
    return kEnvelope + kGap + static_cast<int>((1 - std::log(hz / kLowHz) / std::log(kHighHz / kLowHz)) * kSpectrum);
  };
  for (int px = 0; px < pic.width; ++px) {
    put(px, row_of(kLowSpeakerHz), {230, 60, 60});
    if (px % 4 == 0) {
      put(px, row_of(1000), {200, 200, 200});
      put(px, row_of(4000), {200, 200, 200});
    }
  }
  const int tick = static_cast<int>(std::lround(0.1 / kStepSeconds));
  for (int px = 0; px < pic.width; px += tick)
    for (int py = kEnvelope; py < kEnvelope + kGap; ++py) put(px, py, {255, 255, 255});
  return pic;
}

}  // namespace wob::synth
