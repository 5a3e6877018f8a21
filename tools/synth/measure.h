// How loud, how peaky and how low a sound is: the figures the game's sounds are balanced by.
//
// Loudness is integrated loudness after ITU-R BS.1770: the signal is K-weighted (a high shelf of about
// +4 dB above 1.5 kHz, then a high-pass near 38 Hz), its mean square is taken over 400 ms blocks that
// overlap by 75%, blocks below -70 LUFS and then those more than 10 LU below the mean of the rest are
// left out, and what is left is averaged. Our one-shots are shorter than one block, so a sound shorter
// than 400 ms is measured as one block the length of the sound: its ungated mean square. That keeps a
// 0.2 s pop and a 0.4 s squeak on one scale with the 2.5 s jingle, whose quiet ringing tail the gate
// leaves out, just as it would for a longer programme.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wob::synth {

// Samples scaled to [-1, 1].
std::vector<double> to_unit(const std::vector<std::int16_t>& samples);

// Integrated loudness in LUFS; -infinity for silence or an empty signal.
double integrated_loudness(const std::vector<double>& x, int rate);

// The highest sample, in dBFS (-infinity for silence).
double sample_peak_db(const std::vector<double>& x);

// The highest level between the samples as well, found by 4x oversampling, in dBTP.
double true_peak_db(const std::vector<double>& x);

// The share of the sound's energy below `hz` (0 to 1; 0 for silence).
double share_below(const std::vector<double>& x, int rate, double hz);

// The centre of gravity of the power spectrum, in Hz: a plain figure for how bright a sound is.
double spectral_centroid(const std::vector<double>& x, int rate);

struct Measures {
  double seconds = 0;
  double lufs = 0;
  double peak_db = 0;
  double true_peak_db = 0;
  double low_share = 0;  // below kLowSpeakerHz
  double centroid_hz = 0;
};

// Below this a tablet's small speaker gives little.
inline constexpr double kLowSpeakerHz = 335;

Measures measure(const std::vector<std::int16_t>& samples, int rate);

// Reads a PCM WAV file of 16-bit mono samples. Throws std::runtime_error naming the file on anything else.
std::vector<std::int16_t> read_wav(const std::string& path, int* rate = nullptr);

// A spectrogram picture: time left to right, frequency bottom to top on a log scale from 100 Hz to
// 16 kHz, level as colour from -80 dB (dark) to 0 dB (white), with the envelope drawn in a strip above.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
Picture spectrogram(const std::vector<double>& x, int rate);

}  // namespace wob::synth
