// wob-listen [--spectrograms DIR] SOUND.wav...
// Prints how loud, how peaky and how low each sound is, one row each, and can draw each one's
// spectrogram into DIR/NAME.png: the way to hear the game's sounds on a machine without speakers.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bake/bake.h"
#include "synth/measure.h"

namespace {

// Silence measures as minus infinity, so it gets a fixed word here; finite levels keep one
// decimal, -6.02 giving "-6.0".
std::string db(double v) {
  if (!std::isfinite(v)) return "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string pictures;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The directory is taken only when an argument follows; a trailing --spectrograms falls to the
    // next branch as an unknown option.
    if (a == "--spectrograms" && i + 1 < argc) {
      pictures = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      // Dropping the files gathered so far makes the empty check below print the usage and return
      // 2.
      files.clear();
      break;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: wob-listen [--spectrograms DIR] SOUND.wav...\n";
    return 2;
  }
  std::cout << "| sound | seconds | loudness (LUFS) | sample peak (dBFS) | true peak (dBTP) | energy below "
            << wob::synth::kLowSpeakerHz << " Hz | spectral centroid (Hz) |\n"
            << "| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n";
  // A file that fails sets this to 1, but the files after it are still measured.
  int status = 0;
  for (const std::string& f : files) {
    try {
      int rate = 0;
      const auto samples = wob::synth::read_wav(f, &rate);
      const auto m = wob::synth::measure(samples, rate);
      const std::string name = std::filesystem::path(f).stem().string();
      char row[256];
      // The strings db returns live until this call ends, so their c_str pointers stay valid.
      // low_share is a fraction: 0.25 prints as 25.0%.
      std::snprintf(row, sizeof row, "| %s | %.3f | %s | %s | %s | %.1f%% | %.0f |", name.c_str(), m.seconds,
                    db(m.lufs).c_str(), db(m.peak_db).c_str(), db(m.true_peak_db).c_str(), 100 * m.low_share,
                    m.centroid_hz);
      // The row goes out before any drawing, so a picture that cannot be written does not lose the
      // measurements.
      std::cout << row << '\n';
      if (!pictures.empty()) {
        std::filesystem::create_directories(pictures);
        const auto pic = wob::synth::spectrogram(wob::synth::to_unit(samples), rate);
        wob::bake::write_png((std::filesystem::path(pictures) / (name + ".png")).string(),
                             {pic.width, pic.height, pic.rgba});
      }
    } catch (const std::exception& e) {
      std::cerr << "wob-listen: " << e.what() << '\n';
      status = 1;
    }
  }
  return status;
}
