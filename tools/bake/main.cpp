// wob-bake LIST: bakes each `SVG_PATH SCALE OUT_PNG` line of LIST into a PNG.
#include <iostream>

#include "bake/bake.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wob-bake LIST\n";
    return 2;
  }
  return wob::bake::run(argv[1], std::cerr);
}
