// wob-content: reads the manifest and writes what the build makes from it:
//   bake-list MANIFEST ASSETS_DIR GEN_DIR OUT_DIR: the list the SVG baker works from (one
//     "SVG SCALE OUT_PNG [VIEW_X VIEW_Y VIEW_W VIEW_H]" line a texture; generated art, gen/..., comes
//     from the build folder);
//   first-screen MANIFEST: the baked textures the game shows first (the intro's, or the first
//     screen's), one a line, which the game starts decoding before it has read the manifest.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/content.h"

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (!(verb == "bake-list" && argc == 6) && !(verb == "first-screen" && argc == 3)) {
        std::fprintf(stderr, "usage: wob-content bake-list MANIFEST ASSETS_DIR GEN_DIR OUT_DIR > LIST\n"
                             "       wob-content first-screen MANIFEST > LIST\n");
        return 2;
    }
    std::string err;
    auto m = wob::loadManifest(argv[2], &err);
    if (!m) {
        std::fprintf(stderr, "wob-content: %s\n", err.c_str());
        return 1;
    }
    if (verb == "first-screen") {
        wob::Library library(*m, "");
        const std::string first = m->introFrames > 0 ? "intro" : m->timeline.empty() ? "" : m->timeline.front();
        for (auto& name : library.texturesOfScreen(first)) std::printf("%s\n", name.c_str());
        return 0;
    }
    std::string assets = argv[3], gen = argv[4], out = argv[5];
    for (auto& job : wob::bakeJobs(*m)) {
        std::string src = job.svg.rfind("gen/", 0) == 0 ? gen + "/" + job.svg.substr(4) : assets + "/" + job.svg;
        std::printf("%s %.4f %s/%s", src.c_str(), job.pixelScale, out.c_str(), job.out.c_str());
        if (job.view) std::printf(" %g %g %g %g", job.view->x, job.view->y, job.view->w, job.view->h);
        // The generated piece shapes are the jigsaw's masks: neighbours' edges add up to opaque.
        std::printf("%s\n", job.svg.rfind("gen/pieces/", 0) == 0 ? " mask" : "");
    }
    return 0;
}
