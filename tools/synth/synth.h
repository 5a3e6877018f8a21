// wob-synth: turns a short JSON sound recipe into 44.1 kHz 16-bit mono PCM.
// The recipe format is described in assets/sounds/README.md.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace wob::synth {

inline constexpr int kSampleRate = 44100;

// No sound may peak above this (dBTP), so none clips after resampling or on a device's converter.
inline constexpr double kPeakCeilingDb = -1;

// A recipe that cannot be used. what() names the file and the place in it.
class RecipeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Wave { Sine, Triangle, Square, Noise };
enum class Curve { Linear, Exp, Smooth };

// A value that moves from `from` to `to` over `time` seconds (then holds).
struct Sweep {
  double from = 0;
  double to = 0;
  double time = 0;  // 0: the voice's whole duration
  Curve curve = Curve::Exp;
};

struct Envelope {
  double attack = 0.005;
  double decay = 0;
  double sustain = 1;
  double release = 0.02;
};

struct Vibrato {
  double rate = 0;   // Hz
  double depth = 0;  // semitones, peak
  double delay = 0;  // seconds before the vibrato starts
  double rise = 0;   // seconds over which it grows to full depth
};

struct Partial {
  double ratio = 1;
  double gain = 1;
  double decay = 1;  // scales the envelope's decay and release for this partial
};

struct Voice {
  Wave wave = Wave::Sine;
  double start = 0;
  double dur = 0;
  Sweep freq;
  Vibrato vibrato;
  Envelope env;
  double gain = 1;
  double edge = 4;            // square only: softness of the edges (higher is sharper)
  bool has_lowpass = false;
  Sweep lowpass;
  double highpass = 0;        // Hz, 0: off
  std::vector<Partial> partials;
};

struct Recipe {
  double peak_db = -3;
  bool has_loudness = false;  // scale to `loudness` (LUFS) rather than to `peak_db`
  double loudness = 0;
  double fade_ms = 5;
  std::uint32_t seed = 1;
  std::vector<Voice> voices;
};

// Parses recipe text. `name` is the file name used in error messages.
Recipe parse_recipe(const std::string& text, const std::string& name);

// Renders the mix: faded in and out, scaled to the recipe's loudness or else to its peak. A mix that
// would peak above kPeakCeilingDb at the loudness asked for is refused (std::runtime_error).
std::vector<std::int16_t> render(const Recipe& recipe);

// Writes a RIFF/WAVE file (PCM, 16-bit, mono, kSampleRate). Throws std::runtime_error on failure.
void write_wav(const std::string& path, const std::vector<std::int16_t>& samples);

// The whole tool: reads RECIPE, writes OUT. Returns the exit code; errors go to `err`.
int run(const std::string& recipe_path, const std::string& out_path, std::ostream& err);

}  // namespace wob::synth
