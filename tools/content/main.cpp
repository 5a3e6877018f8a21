// wob-content: reads the manifest and writes the bake list the SVG baker works from
// (one "SVG SCALE OUT_PNG" line a texture). Generated art (gen/...) comes from the build folder.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/content.h"

int main(int argc, char** argv) {
    if (argc != 6 || std::string(argv[1]) != "bake-list") {
        std::fprintf(stderr, "usage: wob-content bake-list MANIFEST ASSETS_DIR GEN_DIR OUT_DIR > LIST\n");
        return 2;
    }
    std::string err;
    auto m = wob::loadManifest(argv[2], &err);
    if (!m) {
        std::fprintf(stderr, "wob-content: %s\n", err.c_str());
        return 1;
    }
    std::string assets = argv[3], gen = argv[4], out = argv[5];
    for (auto& job : wob::bakeJobs(*m)) {
        std::string src = job.svg.rfind("gen/", 0) == 0 ? gen + "/" + job.svg.substr(4) : assets + "/" + job.svg;
        std::printf("%s %.4f %s/%s\n", src.c_str(), job.pixelScale, out.c_str(), job.out.c_str());
    }
    return 0;
}
