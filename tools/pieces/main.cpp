// wob-pieces OUTDIR: writes the jigsaw piece shapes (keping_*_1.svg .. keping_*_9.svg) into OUTDIR.
#include <exception>
#include <iostream>

#include "pieces/piece_shapes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wob-pieces OUTDIR\n";
    return 2;
  }
  try {
    wob::pieces::write_all(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "wob-pieces: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
