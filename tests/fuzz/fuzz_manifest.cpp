// Fuzzes the manifest loader: any text, as the root or as a fragment, is either refused with a message
// or gives a manifest whose timeline and bake list can be built.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string root = R"({"timeline": ["a", "b"], "include": ["f.json"]})";
    for (int asRoot = 0; asRoot < 2; ++asRoot) {
        std::string err;
        auto m = asRoot ? wob::parseManifest({{"m.json", text}, {"f.json", "{}"}}, "m.json", &err)
                        : wob::parseManifest({{"m.json", root}, {"f.json", text}}, "m.json", &err);
        if (!m) {
            if (err.empty()) std::abort();  // a refusal always says why
            continue;
        }
        auto tl = wob::buildRootTimeline(*m);
        if (tl->frames < int(m->timeline.size())) std::abort();
        (void)wob::bakeJobs(*m);
        (void)wob::validate(*m, {{"a", "x"}, {.symbol = "y", .minFrames = 2}});
    }
    return 0;
}
