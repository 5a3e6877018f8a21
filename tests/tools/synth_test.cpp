#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "synth/synth.h"
#include "temp_dir.h"

namespace {

using wob::testing::TempDir;

struct Wav {
  int format = 0, channels = 0, rate = 0, bits = 0;
  std::vector<std::int16_t> samples;
};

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
  if (b.size() < 44) return w;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(le(b, 4, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(b.substr(36, 4), "data");
  w.format = static_cast<int>(le(b, 20, 2));
  w.channels = static_cast<int>(le(b, 22, 2));
  w.rate = static_cast<int>(le(b, 24, 4));
  w.bits = static_cast<int>(le(b, 34, 2));
  const std::uint32_t bytes = le(b, 40, 4);
  EXPECT_EQ(bytes, b.size() - 44);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<std::int16_t>(le(b, i, 2)));
  return w;
}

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
  for (std::size_t i = a + 1; i < b; ++i) crossings += s[i - 1] < 0 && s[i] >= 0;
  return crossings / (t1 - t0);
}

// ---- The shipped sounds -------------------------------------------------------------------------

struct Shipped {
  const char* name;
  double min_s, max_s;  // the length the game's design asks for
};
void PrintTo(const Shipped& s, std::ostream* os) { *os << s.name; }

class ShippedSound : public ::testing::TestWithParam<Shipped> {};

TEST_P(ShippedSound, IsA44kMono16BitWavOfTheRightLengthAtMinus3dBWithoutClicks) {
  const Shipped& want = GetParam();
  std::ifstream manifest(std::string(WOB_ASSETS_DIR) + "/manifest/sounds.json");
  ASSERT_TRUE(manifest) << "assets/manifest/sounds.json is missing";
  const auto sounds = nlohmann::json::parse(manifest).at("sounds");
  ASSERT_TRUE(sounds.contains(want.name)) << want.name << " is not in sounds.json";
  const std::string recipe = std::string(WOB_ASSETS_DIR) + "/" + sounds[want.name].get<std::string>();

  TempDir dir;
  std::ostringstream err;
  ASSERT_EQ(wob::synth::run(recipe, dir / "out.wav", err), 0) << err.str();
  const Wav w = read_wav(dir / "out.wav");
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.rate, 44100);
  EXPECT_EQ(w.bits, 16);

  const double seconds = static_cast<double>(w.samples.size()) / 44100;
  EXPECT_GE(seconds, want.min_s);
  EXPECT_LE(seconds, want.max_s);
  EXPECT_NEAR(20 * std::log10(peak(w.samples)), -3.0, 0.05);
  ASSERT_FALSE(w.samples.empty());
  EXPECT_LE(std::abs(w.samples.front()), 64);
  EXPECT_LE(std::abs(w.samples.back()), 64);
  // The fades are real: the first and last millisecond stay well below the peak.
  EXPECT_LT(peak(w.samples, 0, 44), 0.1);
  EXPECT_LT(peak(w.samples, w.samples.size() - 44), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Sounds, ShippedSound,
                         ::testing::Values(Shipped{"s_balon", 0.3, 0.5}, Shipped{"pecah", 0.15, 0.3},
                                           Shipped{"s_jadipz", 0.2, 0.4}, Shipped{"tidako", 0.3, 0.5},
                                           Shipped{"yey", 2.0, 3.0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ShippedSounds, ManifestListsExactlyTheGamesSounds) {
  std::ifstream manifest(std::string(WOB_ASSETS_DIR) + "/manifest/sounds.json");
  const auto sounds = nlohmann::json::parse(manifest).at("sounds");
  EXPECT_EQ(sounds.size(), 5u);
  for (const auto& [name, path] : sounds.items()) {
    EXPECT_EQ(path.get<std::string>(), "sounds/" + name + ".json");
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
  ASSERT_EQ(s.size(), 44100u);
  EXPECT_NEAR(frequency(s, 0.05, 0.45), 440, 5);
  EXPECT_NEAR(frequency(s, 0.75, 0.95), 880, 10);
  EXPECT_EQ(peak(s, 22050 + 100, 30870 - 100), 0.0);  // the gap between the voices is silent
  EXPECT_NEAR(peak(s, 0, 22050), 0.708, 0.002);       // the louder voice takes the -3 dB peak
  EXPECT_NEAR(peak(s, 30870), 0.354, 0.01);
}

TEST(Synth, GlideMovesThePitchAndThenHolds) {
  const auto s = render(R"({"voices": [{"wave": "sine", "dur": 1,
      "freq": {"from": 200, "to": 800, "time": 0.5, "curve": "exp"}}]})");
  EXPECT_NEAR(frequency(s, 0.0, 0.05), 207, 25);
  EXPECT_NEAR(frequency(s, 0.24, 0.26), 400, 60);  // halfway in time is halfway in pitch: an octave up
  EXPECT_NEAR(frequency(s, 0.6, 0.95), 800, 10);
}

TEST(Synth, SameRecipeGivesTheSameSamples) {
  const std::string r = R"({"seed": 7, "voices": [{"wave": "noise", "dur": 0.2, "lowpass": 3000}]})";
  EXPECT_EQ(render(r), render(r));
  EXPECT_NE(render(r), render(R"({"seed": 8, "voices": [{"wave": "noise", "dur": 0.2, "lowpass": 3000}]})"));
}

// ---- Recipes that cannot be used ------------------------------------------------------------------

struct Broken {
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
  EXPECT_NE(err.str().find("wob-synth: " + recipe + GetParam().message), std::string::npos) << err.str();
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
        Broken{"DurationAsText", R"({"voices": [{"wave": "sine", "dur": "long", "freq": 440}]})",
               ": voices[0].dur: must be a number"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(BrokenRecipe, MissingFileIsRefused) {
  TempDir dir;
  std::ostringstream err;
  EXPECT_EQ(wob::synth::run(dir / "nothing.json", dir / "out.wav", err), 1);
  EXPECT_NE(err.str().find(dir / "nothing.json: cannot read"), std::string::npos) << err.str();
}

}  // namespace
