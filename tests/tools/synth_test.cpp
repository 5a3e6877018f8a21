#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/sounds.h"
#include "synth/measure.h"
#include "synth/synth.h"
#include "temp_dir.h"

namespace {

using wob::testing::TempDir;

// The header fields start at 0, so a file too short to parse also fails the later checks on
// format, channels, rate and bits.
struct Wav {
  int format = 0, channels = 0, rate = 0, bits = 0;
  std::vector<std::int16_t> samples;
};

// Builds a little-endian number by starting at its highest byte and shifting down to the lowest:
// the bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100. The cast to unsigned char matters where
// char is signed, since a byte of 0x80 or more would otherwise spread its sign over the whole
// result. The caller must make sure that `at + bytes` stays within the string.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Reads the canonical 44-byte-header WAV the synthesiser writes; fails the test on anything else.
Wav read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string b = all.str();
  Wav w;
  EXPECT_GE(b.size(), 44u);
  // EXPECT_GE records a failure but carries on, so this return is what keeps the reads below
  // inside the string.
  if (b.size() < 44) return w;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out the tag and the size field themselves, hence the 8; the data size
  // further down leaves out the whole 44-byte header.
  EXPECT_EQ(le(b, 4, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(b.substr(36, 4), "data");
  w.format = static_cast<int>(le(b, 20, 2));
  w.channels = static_cast<int>(le(b, 22, 2));
  w.rate = static_cast<int>(le(b, 24, 4));
  w.bits = static_cast<int>(le(b, 34, 2));
  const std::uint32_t bytes = le(b, 40, 4);
  EXPECT_EQ(bytes, b.size() - 44);
  // The cast to int16_t brings back the sign: FF FF reads as 65535 and becomes -1. The `i + 1`
  // bound drops an odd last byte instead of reading past the end.
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<std::int16_t>(le(b, i, 2)));
  return w;
}

// `from` and `to` are sample indices, not seconds. `to` is clamped to the length, so its default
// means the end of the sound, and an empty range gives 0. Full scale is 32767, which reads as 1.0.
double peak(const std::vector<std::int16_t>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  double p = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(s[i] / 32767.0));
  return p;
}

// Rising zero crossings per second between two times: the frequency of a plain tone.
double frequency(const std::vector<std::int16_t>& s, double t0, double t1) {
  const auto a = static_cast<std::size_t>(t0 * wob::synth::kSampleRate);
  const auto b = static_cast<std::size_t>(t1 * wob::synth::kSampleRate);
  int crossings = 0;
  // Starts at a + 1 because each step looks back one sample. One crossing more or less shifts the
  // result by 1 / (t1 - t0): over 0.4 s that is 2.5 Hz, which is why the tests allow wider errors
  // on shorter windows. t1 must not lie past the end of the sound.
  for (std::size_t i = a + 1; i < b; ++i) crossings += s[i - 1] < 0 && s[i] >= 0;
  return crossings / (t1 - t0);
}

// ---- The shipped sounds -------------------------------------------------------------------------
// Every sound the manifest lists is held to its row in the game's table of sounds (shell/sounds.h).

nlohmann::json manifest_sounds() {
  std::ifstream manifest(std::string(WOB_ASSETS_DIR) + "/manifest/sounds.json");
  if (!manifest) return nlohmann::json::object();
  return nlohmann::json::parse(manifest).at("sounds");
}

std::vector<std::string> manifest_names() {
  std::vector<std::string> names;
  const auto sounds = manifest_sounds();
  for (const auto& [name, path] : sounds.items()) names.push_back(name);
  return names;
}

// Binary mode keeps the bytes as they are, which the WAV test relies on. A file that cannot be
// opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string recipe_path(const std::string& name) {
  return std::string(WOB_ASSETS_DIR) + "/" + manifest_sounds().at(name).get<std::string>();
}

// A shipped sound as the build renders it, by its recipe in assets/sounds.
std::vector<std::int16_t> shipped(const std::string& name) {
  const std::string path = recipe_path(name);
  return wob::synth::render(wob::synth::parse_recipe(slurp(path), path));
}
std::vector<std::int16_t> shipped(wob::SoundRole role) { return shipped(std::string(wob::soundName(role))); }

TEST(ShippedSounds, ManifestListsExactlyTheGamesSounds) {
  const auto sounds = manifest_sounds();
  ASSERT_FALSE(sounds.empty()) << "assets/manifest/sounds.json is missing or lists no sound";
  EXPECT_EQ(sounds.size(), std::size(wob::kSounds));
  for (const auto& [name, path] : sounds.items()) {
    EXPECT_NE(wob::soundNamed(name), nullptr) << name << " is not in the game's table of sounds";
    EXPECT_EQ(path.get<std::string>(), "sounds/" + name + ".json");
  }
}

class ShippedSound : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedSound, IsA44kMono16BitWavOfTheRightLengthBelowTheCeilingWithoutClicks) {
  const std::string& name = GetParam();
  const wob::GameSound* want = wob::soundNamed(name);
  ASSERT_NE(want, nullptr) << name << " is not in the game's table of sounds";

  TempDir dir;
  std::ostringstream err;
  ASSERT_EQ(wob::synth::run(recipe_path(name), dir / "out.wav", err), 0) << err.str();
  const Wav w = read_wav(dir / "out.wav");
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.rate, 44100);
  EXPECT_EQ(w.bits, 16);

  const double seconds = static_cast<double>(w.samples.size()) / 44100;
  EXPECT_GE(seconds, want->minSeconds);
  EXPECT_LE(seconds, want->maxSeconds);
  EXPECT_LE(wob::synth::true_peak_db(wob::synth::to_unit(w.samples)), -1.0);
  ASSERT_FALSE(w.samples.empty());
  EXPECT_LE(std::abs(w.samples.front()), 64);
  EXPECT_LE(std::abs(w.samples.back()), 64);
  // The fades are real: the first and last millisecond stay well below the peak.
  EXPECT_LT(peak(w.samples, 0, 44), 0.1);
  EXPECT_LT(peak(w.samples, w.samples.size() - 44), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Sounds, ShippedSound, ::testing::ValuesIn(manifest_names()),
                         [](const auto& p) { return p.param; });

// The game's sounds are balanced by how loud they sound, not by their peaks: the squeak heard on every
// screen must not shout over the click of a placed piece, and the win jingle stands a little above both.
TEST(ShippedSounds, OneShotsSitWithin4LuAndTheJingleUpTo6LuAboveThem) {
  double quietest = 1e9, loudest = -1e9;
  int one_shots = 0;
  for (const std::string& name : manifest_names()) {
    const wob::GameSound* row = wob::soundNamed(name);
    ASSERT_NE(row, nullptr) << name << " is not in the game's table of sounds";
    if (row->role == wob::SoundRole::Jingle) continue;
    const double lufs = wob::synth::measure(shipped(name), 44100).lufs;
    quietest = std::min(quietest, lufs);
    loudest = std::max(loudest, lufs);
    ++one_shots;
  }
  ASSERT_GE(one_shots, 2);
  EXPECT_LE(loudest - quietest, 4.0) << "one-shots from " << quietest << " to " << loudest << " LUFS";
  const double jingle = wob::synth::measure(shipped(wob::SoundRole::Jingle), 44100).lufs;
  EXPECT_GE(jingle, loudest) << "the jingle must not be quieter than any one-shot";
  EXPECT_LE(jingle, quietest + 6.0) << "the jingle must stay within 6 LU of the quietest one-shot";
}

TEST(ShippedSounds, WrongDropPlaysWhereSmallSpeakersDo) {
  const auto x = wob::synth::to_unit(shipped(wob::SoundRole::Wrong));
  EXPECT_LT(wob::synth::share_below(x, 44100, 335), 0.1);
  EXPECT_LT(wob::synth::share_below(x, 44100, 400), 0.5);
}

// A vibrato is a slow wobble; from about 10 Hz up it turns into a buzz.
TEST(ShippedSounds, NoVibratoBuzzes) {
  const auto names = manifest_names();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::string path = recipe_path(name);
    for (const auto& v : wob::synth::parse_recipe(slurp(path), path).voices) {
      EXPECT_LE(v.vibrato.rate, 8.0) << name;
    }
  }
}

// ---- What a recipe says is what is heard --------------------------------------------------------

std::vector<std::int16_t> render(const std::string& text) {
  return wob::synth::render(wob::synth::parse_recipe(text, "test.json"));
}

TEST(Synth, VoicesSoundAtTheirTimesAndPitches) {
  const auto s = render(R"({"voices": [
      {"wave": "sine", "start": 0, "dur": 0.5, "freq": 440},
      {"wave": "triangle", "start": 0.7, "dur": 0.3, "freq": 880, "gain": 0.5}]})");
  // The length follows from the voice that ends last: 0.7 + 0.3 = 1.0 s, or 44100 samples.
  ASSERT_EQ(s.size(), 44100u);
  EXPECT_NEAR(frequency(s, 0.05, 0.45), 440, 5);
  EXPECT_NEAR(frequency(s, 0.75, 0.95), 880, 10);
  EXPECT_EQ(peak(s, 22050 + 100, 30870 - 100), 0.0);  // the gap between the voices is silent
  // The recipe names neither a peak nor a loudness, so the mix is scaled to -3 dB: 10^(-3/20) =
  // 0.708. The second voice has half the gain and lands at 0.354.
  EXPECT_NEAR(peak(s, 0, 22050), 0.708, 0.002);       // the louder voice takes the -3 dB peak
  EXPECT_NEAR(peak(s, 30870), 0.354, 0.01);
}

TEST(Synth, GlideMovesThePitchAndThenHolds) {
  const auto s = render(R"({"voices": [{"wave": "sine", "dur": 1,
      "freq": {"from": 200, "to": 800, "time": 0.5, "curve": "exp"}}]})");
  // The wide tolerances come from the short windows: one crossing counts for 20 Hz over 0.05 s and
  // for 50 Hz over 0.02 s.
  EXPECT_NEAR(frequency(s, 0.0, 0.05), 207, 25);
  EXPECT_NEAR(frequency(s, 0.24, 0.26), 400, 60);  // halfway in time is halfway in pitch: an octave up
  EXPECT_NEAR(frequency(s, 0.6, 0.95), 800, 10);
}

TEST(Synth, SameRecipeGivesTheSameSamples) {
  const std::string r = R"({"seed": 7, "voices": [{"wave": "noise", "dur": 0.2, "lowpass": 3000}]})";
  EXPECT_EQ(render(r), render(r));
  // Equal output alone would also pass if the seed were ignored; a different seed must change the
  // noise.
  EXPECT_NE(render(r), render(R"({"seed": 8, "voices": [{"wave": "noise", "dur": 0.2, "lowpass": 3000}]})"));
}

TEST(Synth, LoudnessRecipeIsScaledToItsLoudnessAndRefusedWhenItWouldPeakTooHigh) {
  // A steady tone with a sharp click in its middle.
  const std::string voices = R"([{"wave": "sine", "dur": 0.5, "freq": 600},
      {"wave": "noise", "start": 0.2, "dur": 0.01, "gain": 4, "env": {"attack": 0.001, "release": 0.002}}])";
  const auto s = render(R"({"loudness": -20, "voices": )" + voices + "}");
  const auto m = wob::synth::measure(s, 44100);
  EXPECT_NEAR(m.lufs, -20, 0.05);
  // The same sound 12 LU louder would need its click above the ceiling.
  try {
    // 12 LU is a factor of about 4 in amplitude, and the click already stands well above the tone.
    // The recipe has to be refused with an exception, not quietly turned down or clipped.
    render(R"({"loudness": -8, "voices": )" + voices + "}");
    ADD_FAILURE() << "a mix over the ceiling was rendered";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("above the -1 dBTP ceiling"), std::string::npos) << e.what();
  }
}

// ---- Measuring sounds -----------------------------------------------------------------------------

std::vector<double> tone(double hz, double db, double seconds, int rate = 44100, double phase = 0) {
  std::vector<double> x(static_cast<std::size_t>(seconds * rate));
  // `db` sets the peak of the sine, not its RMS level: 0 dB swings to 1.0 and -20 dB to 0.1.
  // `phase` is in radians.
  const double a = std::pow(10.0, db / 20);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = a * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate + phase);
  return x;
}

TEST(Loudness, KnownTonesReadAsTheStandardSays) {
  struct Case {
    double hz, db, seconds;
    int rate;
    double lufs;
  };
  // A sine's mean power is half its squared peak, so full scale reads 3.01 dB below 0, and 20 dB
  // less level reads 20 LU less. The 0.2 s tone is shorter than one 400 ms measuring block and
  // must still get a proper reading.
  for (const Case& c : {Case{1000, 0, 5, 44100, -3.01}, Case{997, -20, 5, 44100, -23.01},
                        Case{1000, 0, 5, 48000, -3.01}, Case{997, -20, 0.2, 44100, -23.01}}) {
    EXPECT_NEAR(wob::synth::integrated_loudness(tone(c.hz, c.db, c.seconds, c.rate), c.rate), c.lufs, 0.05)
        << c.hz << " Hz at " << c.db << " dBFS, " << c.seconds << " s, " << c.rate << " Hz";
  }
}

// The K-weighting is given for 48 kHz; our sounds are 44.1 kHz. The same tone must read the same at
// both rates, and the weighting must keep its shape: deep lows count less, highs count more.
TEST(Loudness, KWeightingHoldsAt44kAsAt48k) {
  const double at_1k = wob::synth::integrated_loudness(tone(1000, -20, 2, 48000), 48000);
  for (double hz : {30.0, 100.0, 1000.0, 3000.0, 8000.0, 15000.0}) {
    const double at48 = wob::synth::integrated_loudness(tone(hz, -20, 2, 48000), 48000);
    const double at44 = wob::synth::integrated_loudness(tone(hz, -20, 2, 44100), 44100);
    EXPECT_NEAR(at44, at48, 0.05) << hz << " Hz";
    // 100 Hz and 1000 Hz have no shape check of their own; for them only the agreement between the
    // two rates counts.
    if (hz == 30) {
      EXPECT_LT(at48, at_1k - 1) << "the high-pass";
    } else if (hz >= 3000) {
      EXPECT_GT(at48, at_1k + 2) << "the high shelf, " << hz << " Hz";
    }
  }
}

TEST(Loudness, SilenceAndQuietTailsAreGatedOut) {
  // Two seconds of tone and two of silence: only the blocks that hold sound count, partly-silent
  // ones included (17 whole blocks and three at 3/4, 1/2 and 1/4 of the tone).
  auto x = tone(997, -20, 2);
  x.resize(x.size() * 2, 0.0);
  // The blocks are 0.4 s long and start every 0.1 s. The energy is 17 + 0.75 + 0.5 + 0.25 = 18.5
  // blocks' worth spread over 20 blocks, which lowers the reading by 0.34 to about -23.35. Even
  // the quarter-filled block is just 6 dB down, within the 10 LU of the relative gate, so it
  // counts.
  EXPECT_NEAR(wob::synth::integrated_loudness(x, 44100), -23.01 + 10 * std::log10(18.5 / 20), 0.02);
  // Silence and empty input must give exactly minus infinity. A NaN from dividing zero by zero
  // would fail here, because it equals nothing.
  EXPECT_EQ(wob::synth::integrated_loudness(std::vector<double>(44100, 0.0), 44100),
            -std::numeric_limits<double>::infinity());
  EXPECT_EQ(wob::synth::integrated_loudness({}, 44100), -std::numeric_limits<double>::infinity());
}

TEST(Peaks, TruePeakFindsWhatFallsBetweenTheSamples) {
  // A quarter-rate sine sampled at 45 degrees: every sample at 0.707, the wave itself reaching 1.
  // Faded in and out, as a cut-off sine would ring at its edges.
  auto x = tone(11025, 0, 0.1, 44100, M_PI / 4);
  // Raised-cosine fades of 441 samples, or 10 ms, applied from both ends at once: the gain climbs
  // from 0 at the outermost sample to nearly 1.
  for (std::size_t i = 0; i < 441; ++i) {
    const double g = 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / 441);
    x[i] *= g;
    x[x.size() - 1 - i] *= g;
  }
  EXPECT_NEAR(wob::synth::sample_peak_db(x), -3.01, 0.01);
  EXPECT_NEAR(wob::synth::true_peak_db(x), 0.0, 0.1);
  const auto low = tone(997, -20, 0.1);
  EXPECT_NEAR(wob::synth::true_peak_db(low), -20.0, 0.05);
}

TEST(Spectrum, EnergyBelowAFrequencyAndTheCentroid) {
  auto mix = [](double a_low, double a_high) {
    auto x = tone(200, 20 * std::log10(a_low), 1);
    const auto h = tone(1000, 20 * std::log10(a_high), 1);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += h[i];
    return x;
  };
  struct Case {
    double low, high, share;
  };
  // The share is low² / (low² + high²), as energy goes with the square of the amplitude: 0.6 and
  // 0.2 give 0.36 / 0.40 = 0.9, and 0.1 and 0.7 give 0.01 / 0.50 = 0.02.
  for (const Case& c : {Case{0.5, 0.5, 0.5}, Case{0.6, 0.2, 0.9}, Case{0.1, 0.7, 0.02}}) {
    EXPECT_NEAR(wob::synth::share_below(mix(c.low, c.high), 44100, 335), c.share, 0.01) << c.low << "/" << c.high;
  }
  // Equal parts at 200 Hz and 1000 Hz balance at their mean, 600 Hz.
  EXPECT_NEAR(wob::synth::spectral_centroid(mix(0.5, 0.5), 44100), 600, 10);
  // Silence has no energy to share out; the answer must be 0, not the NaN of 0 / 0.
  EXPECT_EQ(wob::synth::share_below(std::vector<double>(100, 0.0), 44100, 335), 0.0);
}

TEST(Wav, WhatIsWrittenReadsBackAndOtherFilesAreRefused) {
  TempDir dir;
  // Covers both ends of the range and -1, whose two bytes are both FF and would show a lost sign.
  const std::vector<std::int16_t> s{0, 1, -1, 32767, -32767, 1234};
  wob::synth::write_wav(dir / "a.wav", s);
  int rate = 0;
  EXPECT_EQ(wob::synth::read_wav(dir / "a.wav", &rate), s);
  EXPECT_EQ(rate, 44100);

  std::string stereo = slurp(dir / "a.wav");
  // Byte 22 is the low byte of the channel count, so the file now claims two channels and is
  // otherwise intact.
  stereo[22] = 2;
  // The cut file ends at byte 30, inside the format chunk whose 16 bytes start at byte 20, so the
  // reader must notice the missing bytes before it judges the channel count.
  for (const auto& [name, text, why] : {std::tuple{"text.wav", std::string("hello"), "not a WAV file"},
                                        std::tuple{"stereo.wav", stereo, "not 16-bit mono PCM"},
                                        std::tuple{"cut.wav", stereo.substr(0, 30), "runs past the end"}}) {
    try {
      wob::synth::read_wav(dir.write(name, text));
      ADD_FAILURE() << name << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
}

// ---- Recipes that cannot be used ------------------------------------------------------------------

struct Broken {
  // The label also becomes part of the test's name, so it must be unique and made of letters and
  // digits.
  const char* label;
  const char* text;
  const char* message;  // what stderr must say after the file name
};
void PrintTo(const Broken& b, std::ostream* os) { *os << b.label; }

class BrokenRecipe : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenRecipe, IsRefusedNamingTheFileAndThePlace) {
  TempDir dir;
  const std::string recipe = dir.write("bad.json", GetParam().text);
  std::ostringstream err;
  EXPECT_EQ(wob::synth::run(recipe, dir / "out.wav", err), 1);
  // `message` starts with its own colon because two forms follow the path: `:line:column:` for
  // text that is not JSON, and `: place:` for a value that cannot be used.
  EXPECT_NE(err.str().find("wob-synth: " + recipe + GetParam().message), std::string::npos) << err.str();
  // A refused recipe must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Recipes, BrokenRecipe,
    ::testing::Values(
        Broken{"NotJson", "{\n  \"voices\": [\n    {\"wave\": \"sine\",, \"dur\": 1}\n", ":3:21: not valid JSON"},
        Broken{"Empty", "", ":1:1: not valid JSON"},
        Broken{"UnknownWaveform", R"({"voices": [{"wave": "saw", "dur": 1, "freq": 440}]})",
               ": voices[0].wave: unknown waveform \"saw\""},
        Broken{"NegativeDuration",
               R"({"voices": [{"wave": "sine", "dur": 1, "freq": 440}, {"wave": "sine", "dur": -0.2, "freq": 440}]})",
               ": voices[1].dur: must be greater than 0 (got -0.2)"},
        Broken{"MissingDuration", R"({"voices": [{"wave": "sine", "freq": 440}]})", ": voices[0]: missing \"dur\""},
        Broken{"MissingPitch", R"({"voices": [{"wave": "square", "dur": 1}]})", ": voices[0]: missing \"freq\""},
        Broken{"MisspeltKey", R"({"voices": [{"wave": "sine", "dur": 1, "freq": 440, "gian": 2}]})",
               ": voices[0].gian: unknown key"},
        Broken{"NoVoices", R"({"voices": []})", ": voices: must be a non-empty list"},
        Broken{"NotAnObject", R"([1, 2])", ": top level: must be an object"},
        Broken{"BadGlide", R"({"voices": [{"wave": "sine", "dur": 1, "freq": {"from": 300, "curve": "wiggly"}}]})",
               ": voices[0].freq: missing \"to\""},
        Broken{"BadCurve",
               R"({"voices": [{"wave": "sine", "dur": 1, "freq": {"from": 300, "to": 200, "curve": "wiggly"}}]})",
               ": voices[0].freq.curve: unknown curve \"wiggly\""},
        Broken{"SustainAboveOne", R"({"voices": [{"wave": "sine", "dur": 1, "freq": 440, "env": {"sustain": 2}}]})",
               ": voices[0].env.sustain: must be at most 1 (got 2)"},
        Broken{"PitchedNoise", R"({"voices": [{"wave": "noise", "dur": 1, "freq": 440}]})",
               ": voices[0].freq: noise has no pitch"},
        Broken{"BadPartial", R"({"voices": [{"wave": "sine", "dur": 1, "freq": 440, "partials": [[2]]}]})",
               ": voices[0].partials[0]: must be [ratio, gain]"},
        Broken{"LoudnessAndPeak", R"({"loudness": -18, "peak_db": -3, "voices": [{"wave": "sine", "dur": 1, "freq": 440}]})",
               ": loudness: a sound is scaled either to a loudness or to a peak"},
        Broken{"DurationAsText", R"({"voices": [{"wave": "sine", "dur": "long", "freq": 440}]})",
               ": voices[0].dur: must be a number"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(BrokenRecipe, MissingFileIsRefused) {
  TempDir dir;
  std::ostringstream err;
  EXPECT_EQ(wob::synth::run(dir / "nothing.json", dir / "out.wav", err), 1);
  // The joined string works because TempDir's operator/ appends the text as it stands, so path and
  // message come out as one piece.
  EXPECT_NE(err.str().find(dir / "nothing.json: cannot read"), std::string::npos) << err.str();
}

}  // namespace

// The balloon sound comes on every screen, pick-up and right match: a soft rubbery squeak, not a
// kazoo. Its buzz, the energy from its third harmonic up (above 1.6 kHz: it glides from 560 to 740 Hz),
// stays low (the square-wave squeak it replaced had 2.5 %), at the loudness it always had.
TEST(ShippedSounds, TheBalloonSqueaksSoftlyWithoutBuzz) {
  const auto s = shipped(wob::SoundRole::Balloon);
  EXPECT_LT(1 - wob::synth::share_below(wob::synth::to_unit(s), 44100, 1600), 0.01);
  EXPECT_NEAR(wob::synth::measure(s, 44100).lufs, -18, 0.1);
}
