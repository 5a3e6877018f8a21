/*
 * Checks a JSON recipe strictly, adds its voices sample by sample into one buffer of doubles, and
 * turns that into 16-bit samples only at the end. Control runs from run through parse_recipe and
 * render to write_wav. Reader rejects unknown keys and numbers out of range, and the rendering
 * code relies on that when it divides or takes powers. Each voice is added to the shared mix by
 * render_voice with a noise seed of its own; render then fades, normalises and scales, in that
 * order. Failures travel as exceptions up to run, which prints the message and returns 1.
 */
#include "synth/synth.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "synth/measure.h"

namespace wob::synth {
namespace {

using nlohmann::json;

constexpr double kPi = std::numbers::pi;
constexpr double kMaxLength = 20.0;  // seconds; anything longer is a typo in a recipe
// 22050 Hz, the highest pitch or filter cutoff a recipe may give. Partials can still land above
// it, so render_voice checks each one's frequency again.
constexpr double kNyquist = kSampleRate / 2.0;

// Stream formatting drops trailing zeros, so a limit of 20.0 reads "20" in an error, where
// std::to_string would give "20.000000".
std::string show(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Reads one recipe, remembering the file name so every error can say where it is.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // Never returns, so the code after a failed check can count on the check having held.
  [[noreturn]] void fail(const std::string& place, const std::string& what) const {
    throw RecipeError(file_ + ": " + place + ": " + what);
  }

  // Also makes sure the value is an object, so callers run it before they look up keys. Refusing
  // unknown names turns a misspelt optional key into an error; otherwise its default would be used
  // unnoticed.
  void only_keys(const json& obj, const std::string& place, std::initializer_list<const char*> keys) const {
    if (!obj.is_object()) fail(place, "must be an object");
    for (const auto& item : obj.items()) {
      const std::string& key = item.key();  // a name, not a binding: clang 14 cannot capture those
      bool known = std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
      if (!known) fail(join(place, key), "unknown key");
    }
  }

  // A number at obj[key] in [lo, hi] (or (lo, hi] when lo_open); `def` when absent and not required.
  double number(const json& obj, const std::string& place, const char* key, double def, double lo, double hi,
                bool lo_open = false, bool required = false) const {
    std::string at = join(place, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      // A missing key is reported at the object that lacks it (voices[0]), a bad value at the key
      // itself (voices[0].dur).
      if (required) fail(place, std::string("missing \"") + key + "\"");
      return def;
    }
    return in_range(*it, at, lo, hi, lo_open);
  }

  double in_range(const json& v, const std::string& at, double lo, double hi, bool lo_open) const {
    if (!v.is_number()) fail(at, "must be a number");
    double x = v.get<double>();
    // The comparisons are negated so that a NaN, which compares false with everything, would fail
    // too.
    if (lo_open && !(x > lo)) fail(at, "must be greater than " + show(lo) + " (got " + show(x) + ")");
    if (!lo_open && !(x >= lo)) fail(at, "must be at least " + show(lo) + " (got " + show(x) + ")");
    if (!(x <= hi)) fail(at, "must be at most " + show(hi) + " (got " + show(x) + ")");
    return x;
  }

  // A frequency-like value: a number, or {"from", "to", "curve", "time"}.
  Sweep sweep(const json& v, const std::string& at, double lo, double hi) const {
    Sweep s;
    if (v.is_number()) {
      // Equal ends make a constant: with the default Exp curve sweep_at computes from * pow(1, x).
      s.from = s.to = in_range(v, at, lo, hi, true);
      return s;
    }
    if (!v.is_object()) fail(at, "must be a number or an object with \"from\" and \"to\"");
    only_keys(v, at, {"from", "to", "curve", "time"});
    // The lower bound is exclusive because sweep_at divides `to` by `from` on the Exp and Smooth
    // curves; both callers pass 0 as lo.
    s.from = number(v, at, "from", 0, lo, hi, true, true);
    s.to = number(v, at, "to", 0, lo, hi, true, true);
    s.time = number(v, at, "time", 0, 0, kMaxLength);
    if (auto it = v.find("curve"); it != v.end()) {
      std::string c = it->is_string() ? it->get<std::string>() : "";
      if (c == "linear") s.curve = Curve::Linear;
      else if (c == "exp") s.curve = Curve::Exp;
      else if (c == "smooth") s.curve = Curve::Smooth;
      else fail(join(at, "curve"), "unknown curve " + it->dump() + " (expected \"linear\", \"exp\" or \"smooth\")");
    }
    return s;
  }

  Voice voice(const json& v, const std::string& at) const {
    only_keys(v, at, {"wave", "start", "dur", "freq", "vibrato", "env", "gain", "edge", "lowpass", "highpass",
                      "partials"});
    Voice out;
    auto w = v.find("wave");
    if (w == v.end()) fail(at, "missing \"wave\"");
    std::string name = w->is_string() ? w->get<std::string>() : "";
    if (name == "sine") out.wave = Wave::Sine;
    else if (name == "triangle") out.wave = Wave::Triangle;
    else if (name == "square") out.wave = Wave::Square;
    else if (name == "noise") out.wave = Wave::Noise;
    else fail(join(at, "wave"), "unknown waveform " + w->dump() +
                                    " (expected \"sine\", \"triangle\", \"square\" or \"noise\")");
    const bool tonal = out.wave != Wave::Noise;

    out.start = number(v, at, "start", 0, 0, kMaxLength);
    out.dur = number(v, at, "dur", 0, 0, kMaxLength, true, true);
    // Each value alone may reach 20 s, so the sum needs its own check: start 15 with dur 10 is
    // refused. This also bounds the buffer render allocates, to 882000 samples.
    if (out.start + out.dur > kMaxLength) fail(at, "ends after " + show(kMaxLength) + " s");
    out.gain = number(v, at, "gain", 1, 0, 4, true);

    if (auto f = v.find("freq"); f != v.end()) {
      if (!tonal) fail(join(at, "freq"), "noise has no pitch (shape it with \"lowpass\" and \"highpass\")");
      out.freq = sweep(*f, join(at, "freq"), 0, kNyquist);
    } else if (tonal) {
      fail(at, "missing \"freq\"");
    }

    if (auto e = v.find("env"); e != v.end()) {
      std::string ea = join(at, "env");
      only_keys(*e, ea, {"attack", "decay", "sustain", "release"});
      // out.env already holds Envelope's defaults; passing each field back as the default leaves
      // it unchanged when its key is absent.
      out.env.attack = number(*e, ea, "attack", out.env.attack, 0, kMaxLength);
      out.env.decay = number(*e, ea, "decay", out.env.decay, 0, kMaxLength);
      out.env.sustain = number(*e, ea, "sustain", out.env.sustain, 0, 1);
      out.env.release = number(*e, ea, "release", out.env.release, 0, kMaxLength);
    }

    if (auto vib = v.find("vibrato"); vib != v.end()) {
      std::string va = join(at, "vibrato");
      if (!tonal) fail(va, "noise has no pitch to wobble");
      only_keys(*vib, va, {"rate", "depth", "delay", "rise"});
      out.vibrato.rate = number(*vib, va, "rate", 0, 0, 100, false, true);
      out.vibrato.depth = number(*vib, va, "depth", 0, 0, 24, false, true);
      out.vibrato.delay = number(*vib, va, "delay", 0, 0, kMaxLength);
      out.vibrato.rise = number(*vib, va, "rise", 0, 0, kMaxLength);
    }

    if (v.contains("edge")) {
      if (out.wave != Wave::Square) fail(join(at, "edge"), "only a square wave has edges");
      // The lower limit of 0.5 keeps tanh(edge), which oscillate divides by, well away from zero.
      out.edge = number(v, at, "edge", out.edge, 0.5, 50);
    }

    if (auto lp = v.find("lowpass"); lp != v.end()) {
      out.has_lowpass = true;
      out.lowpass = sweep(*lp, join(at, "lowpass"), 0, kNyquist);
    }
    out.highpass = number(v, at, "highpass", 0, 0, kNyquist);

    if (auto ps = v.find("partials"); ps != v.end()) {
      std::string pa = join(at, "partials");
      if (!tonal) fail(pa, "noise has no partials");
      if (!ps->is_array()) fail(pa, "must be a list of [ratio, gain] or [ratio, gain, decay]");
      for (std::size_t i = 0; i < ps->size(); ++i) {
        const json& p = (*ps)[i];
        std::string pi = pa + "[" + std::to_string(i) + "]";
        if (!p.is_array() || p.size() < 2 || p.size() > 3) fail(pi, "must be [ratio, gain] or [ratio, gain, decay]");
        Partial part;
        part.ratio = in_range(p[0], pi + "[0]", 0, 64, true);
        part.gain = in_range(p[1], pi + "[1]", 0, 4, true);
        if (p.size() == 3) part.decay = in_range(p[2], pi + "[2]", 0, 16, true);
        out.partials.push_back(part);
      }
    }
    return out;
  }

  Recipe recipe(const json& root) const {
    only_keys(root, "top level", {"peak_db", "loudness", "fade_ms", "seed", "voices"});
    Recipe r;
    r.peak_db = number(root, "top level", "peak_db", r.peak_db, -40, 0);
    if (root.contains("loudness")) {
      // Goes by the key being present, not by its value, so even writing out the default peak
      // beside a loudness is refused.
      if (root.contains("peak_db")) fail("loudness", "a sound is scaled either to a loudness or to a peak, not both");
      r.has_loudness = true;
      r.loudness = number(root, "top level", "loudness", 0, -50, -3);
    }
    r.fade_ms = number(root, "top level", "fade_ms", r.fade_ms, 0, 100);
    // The upper limit is the largest 32-bit value, so the cast cannot overflow. A fraction is cut
    // off: 2.7 gives seed 2.
    r.seed = static_cast<std::uint32_t>(number(root, "top level", "seed", r.seed, 0, 4294967295.0));
    auto vs = root.find("voices");
    if (vs == root.end()) fail("top level", "missing \"voices\"");
    if (!vs->is_array() || vs->empty()) fail("voices", "must be a non-empty list of voices");
    for (std::size_t i = 0; i < vs->size(); ++i) r.voices.push_back(voice((*vs)[i], "voices[" + std::to_string(i) + "]"));
    return r;
  }

 private:
  // "top level" is a marker, not part of a path: it joins with "seed" to plain "seed", while
  // "voices[0]" and "env" give "voices[0].env". Callers must pass the marker spelt exactly so.
  static std::string join(const std::string& place, const std::string& key) {
    return place == "top level" ? key : place + "." + key;
  }

  std::string file_;
};

// Where a byte offset falls in the text, as 1-based line and column.
std::string line_col(const std::string& text, std::size_t byte) {
  // The parser counts bytes from 1, so the characters before the error number byte - 1. An error
  // at the end of the text has byte size + 1 and still stays in bounds. For an x on a second line
  // after one space, byte 4 gives end 3 and the result 2:2.
  std::size_t end = std::min(byte > 0 ? byte - 1 : 0, text.size());
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

// From 400 to 100 Hz, halfway through, Linear gives 250 while Exp gives 400 * 0.25^0.5 = 200, an
// equal musical step in equal time. A span longer than the voice is cut short, so `to` is not
// reached.
double sweep_at(const Sweep& s, double t, double dur) {
  double span = s.time > 0 ? s.time : dur;
  double x = std::clamp(t / span, 0.0, 1.0);
  switch (s.curve) {
    case Curve::Linear:
      return s.from + (s.to - s.from) * x;
    case Curve::Smooth:
      // Eases x in and out, then shares the Exp formula: x = 0.25 becomes 0.156, so the sweep
      // starts and ends gently.
      x = x * x * (3 - 2 * x);
      [[fallthrough]];
    case Curve::Exp:
      return s.from * std::pow(s.to / s.from, x);
  }
  return s.from;
}

// 1 at x = 0 down to 0 at x = 1, shaped like an exponential decay.
double fall(double x) {
  // Subtracting the tail makes the curve end at exactly 0; a bare exponential would stop at about
  // 0.018 and click. Halfway down it is already at about 0.12.
  constexpr double k = 4;
  static const double tail = std::exp(-k);
  return (std::exp(-k * x) - tail) / (1 - tail);
}

// The release lies inside the duration, not after it: with dur 0.5 and release 0.1 it starts at
// 0.4 s. It multiplies whatever level the attack, decay or sustain gives, so it may overlap them.
// decay_scale stretches decay and release but leaves the attack alone. A zero attack or decay
// skips its branch, and with it the division.
double envelope(const Envelope& e, double t, double dur, double decay_scale) {
  if (t < 0 || t >= dur) return 0;
  const double decay = e.decay * decay_scale;
  const double release = std::min(e.release * decay_scale, dur);
  // Without a decay the attack rises straight to the sustain level; rising to 1 would leave a jump
  // down where the attack ends.
  const double peak = decay > 0 ? 1.0 : e.sustain;
  double level;
  if (t < e.attack) {
    level = peak * (0.5 - 0.5 * std::cos(kPi * t / e.attack));
  } else if (t < e.attack + decay) {
    level = e.sustain + (1 - e.sustain) * fall((t - e.attack) / decay);
  } else {
    level = e.sustain;
  }
  if (release > 0 && t > dur - release) level *= fall((t - (dur - release)) / release);
  return level;
}

double oscillate(Wave w, double phase, double edge) {
  switch (w) {
    case Wave::Sine:
      return std::sin(2 * kPi * phase);
    case Wave::Triangle: {
      // The quarter-cycle shift makes the triangle start at 0 and rise, like the sine: phase 0
      // gives 0, 0.25 gives 1 and 0.75 gives -1.
      double p = phase + 0.25;
      p -= std::floor(p);
      return 1 - 4 * std::abs(p - 0.5);
    }
    case Wave::Square:
      // Dividing by tanh(edge) keeps the crest at 1 whatever the edge, so sharpness does not
      // change the peak level.
      return std::tanh(edge * std::sin(2 * kPi * phase)) / std::tanh(edge);
    case Wave::Noise:
      break;
  }
  return 0;
}

// Small deterministic noise source, so a recipe always renders to the same file.
class Noise {
 public:
  // An xorshift generator stays at zero once its state is zero, so a zero seed is replaced.
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The divisor is half the largest 32-bit value, which maps the state to the range from -1 to
    // 1.
    return static_cast<double>(state_) / 2147483647.5 - 1.0;
  }

 private:
  std::uint32_t state_;
};

void render_voice(const Voice& v, std::uint32_t seed, std::vector<double>& mix) {
  const auto first = static_cast<std::size_t>(std::llround(v.start * kSampleRate));
  // Start and duration are rounded separately and can overshoot the mix by a sample: 10.5 and 10.5
  // samples round to 11 + 11 = 22, but the mix holds 21. The size test keeps the unsigned
  // subtraction from wrapping.
  const auto count = std::min(static_cast<std::size_t>(std::llround(v.dur * kSampleRate)),
                              mix.size() > first ? mix.size() - first : 0);
  // The voice's own tone is partial 0, with ratio, gain and decay all 1; the recipe's partials
  // follow it.
  std::vector<Partial> parts{Partial{}};
  parts.insert(parts.end(), v.partials.begin(), v.partials.end());
  std::vector<double> phase(parts.size(), 0.0);
  Noise noise(seed);
  double low = 0, high_state = 0;
  // Share of the gap a one-pole filter closes per sample, about 0.014 at 100 Hz. This cutoff is
  // fixed, so it is worked out once; the lowpass can sweep and needs it for each sample.
  const double high_a = v.highpass > 0 ? 1 - std::exp(-2 * kPi * v.highpass / kSampleRate) : 0;

  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double s = 0;
    if (v.wave == Wave::Noise) {
      s = noise.next() * envelope(v.env, t, v.dur, 1);
    } else {
      double f = sweep_at(v.freq, t, v.dur);
      const Vibrato& vib = v.vibrato;
      if (vib.depth > 0 && t >= vib.delay) {
        double grow = vib.rise > 0 ? std::min(1.0, (t - vib.delay) / vib.rise) : 1.0;
        // Depth is in semitones, so 12 swings the pitch between half and double. Time counts from
        // the end of the delay, so the wobble starts at zero without a jump in pitch.
        f *= std::exp2(vib.depth * grow * std::sin(2 * kPi * vib.rate * (t - vib.delay)) / 12);
      }
      for (std::size_t k = 0; k < parts.size(); ++k) {
        const double fk = f * parts[k].ratio;
        // Leaves out a partial while it is at or above 19845 Hz. One at 24000 Hz would otherwise
        // fold back and sound at 20100 Hz.
        if (fk < 0.45 * kSampleRate) {
          double wave = k == 0 ? oscillate(v.wave, phase[k], v.edge) : std::sin(2 * kPi * phase[k]);
          s += wave * parts[k].gain * envelope(v.env, t, v.dur, parts[k].decay);
        }
        // Phase is summed step by step because frequency times time would jump whenever a sweep or
        // vibrato changes the pitch. It advances for a muted partial too, and wrapping keeps it in
        // [0, 1).
        phase[k] += fk / kSampleRate;
        phase[k] -= std::floor(phase[k]);
      }
    }
    if (v.has_lowpass) {
      double a = 1 - std::exp(-2 * kPi * sweep_at(v.lowpass, t, v.dur) / kSampleRate);
      low += a * (s - low);
      s = low;
    }
    if (high_a > 0) {
      // Follows the slow part of the signal, then takes it away, leaving the highs. It works on
      // the lowpass output, so the two together pass a band.
      high_state += high_a * (s - high_state);
      s -= high_state;
    }
    mix[first + i] += s * v.gain;
  }
}

// Low byte first, as WAV requires, whatever the byte order of the machine.
void put16(std::ostream& out, std::uint32_t v) {
  out.put(static_cast<char>(v & 0xff));
  out.put(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::ostream& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

}  // namespace

Recipe parse_recipe(const std::string& text, const std::string& name) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    // The library's message carries its own line and column; cut up to there, it does not repeat
    // the position from line_col. A message of another shape is kept whole.
    std::string why = e.what();
    if (auto at = why.find("column"); at != std::string::npos) {
      if (auto colon = why.find(": ", at); colon != std::string::npos) why = why.substr(colon + 2);
    }
    throw RecipeError(name + ":" + line_col(text, e.byte) + ": not valid JSON: " + why);
  }
  return Reader(name).recipe(root);
}

std::vector<std::int16_t> render(const Recipe& recipe) {
  double length = 0;
  for (const Voice& v : recipe.voices) length = std::max(length, v.start + v.dur);
  std::vector<double> mix(static_cast<std::size_t>(std::ceil(length * kSampleRate)), 0.0);
  for (std::size_t i = 0; i < recipe.voices.size(); ++i) {
    // The index gives each voice different noise from one recipe seed, so moving a voice in the
    // list changes its noise. The unsigned product wraps by definition, the same on each platform.
    render_voice(recipe.voices[i], recipe.seed * 2654435761u + static_cast<std::uint32_t>(i) + 1, mix);
  }

  const std::size_t n = mix.size();
  // 10 ms is 441 samples. The cap at half the mix keeps the two fades from overlapping in a very
  // short sound. Fading comes before the peak is taken, so the scaling sees the faded signal.
  const auto fade = std::min(static_cast<std::size_t>(std::llround(recipe.fade_ms / 1000 * kSampleRate)), n / 2);
  for (std::size_t i = 0; i < fade; ++i) {
    double g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fade));
    mix[i] *= g;
    mix[n - 1 - i] *= g;
  }

  double peak = 0;
  for (double s : mix) peak = std::max(peak, std::abs(s));
  // Guards the division below. A valid recipe can get here: a lone sine at 20000 Hz is left out by
  // render_voice's frequency limit.
  if (peak <= 1e-9) throw std::runtime_error("the mix is silent");
  // From here on the mix peaks at exactly 1, so the loudness gate sees the sound at its own level.
  for (double& s : mix) s /= peak;
  double gain = std::pow(10.0, recipe.peak_db / 20);
  if (recipe.has_loudness) {
    const double measured = integrated_loudness(mix, kSampleRate);
    if (!std::isfinite(measured)) throw std::runtime_error("the mix is too quiet to measure its loudness");
    // The gain is the difference in dB: a mix measured at -10 LUFS and wanted at -16 is multiplied
    // by about 0.5.
    gain = std::pow(10.0, (recipe.loudness - measured) / 20);
    // Gain shifts the true peak by the same number of dB, so the scaled mix need not be measured
    // again.
    const double top = true_peak_db(mix) + 20 * std::log10(gain);
    if (top > kPeakCeilingDb) {
      throw std::runtime_error("at " + show(recipe.loudness) + " LUFS the mix peaks at " +
                               show(std::round(top * 10) / 10) + " dBTP, above the " + show(kPeakCeilingDb) +
                               " dBTP ceiling: ask for less loudness or soften the peaks");
    }
  }

  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Clamped before the cast, so a value beyond full scale cannot wrap to the opposite sign.
    out[i] = static_cast<std::int16_t>(std::clamp(std::lround(mix[i] * gain * 32767), -32767L, 32767L));
  }
  return out;
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(path + ": cannot write");
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  put32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);                // fmt chunk size
  put16(out, 1);                 // PCM
  put16(out, 1);                 // mono
  put32(out, kSampleRate);
  put32(out, kSampleRate * 2);   // bytes per second
  put16(out, 2);                 // block align
  put16(out, 16);                // bits per sample
  out.write("data", 4);
  put32(out, data_bytes);
  for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  // Pushes buffered bytes out first, so that a full disk shows up in the check below.
  out.flush();
  if (!out) throw std::runtime_error(path + ": cannot write");
}

int run(const std::string& recipe_path, const std::string& out_path, std::ostream& err) {
  try {
    std::ifstream in(recipe_path, std::ios::binary);
    if (!in) throw RecipeError(recipe_path + ": cannot read");
    std::ostringstream text;
    text << in.rdbuf();
    Recipe recipe = parse_recipe(text.str(), recipe_path);
    std::vector<std::int16_t> samples;
    // render does not know the file, so its errors get the path here; those of parse_recipe
    // already have it.
    try {
      samples = render(recipe);
    } catch (const std::runtime_error& e) {
      throw RecipeError(recipe_path + ": " + e.what());
    }
    // Comes last because opening the output truncates it: a recipe that fails leaves an existing
    // file as it was.
    write_wav(out_path, samples);
  } catch (const std::exception& e) {
    err << "wob-synth: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace wob::synth
