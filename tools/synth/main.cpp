// wob-synth RECIPE.json OUT.wav
#include <iostream>

#include "synth/synth.h"

int main(int argc, char** argv) {
  // The program's own name counts too, so 3 means exactly two paths.
  if (argc != 3) {
    std::cerr << "usage: wob-synth RECIPE.json OUT.wav\n";
    return 2;
  }
  return wob::synth::run(argv[1], argv[2], std::cerr);
}
