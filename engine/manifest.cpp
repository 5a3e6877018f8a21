// The manifest loaded from the content folder (or from texts, for tests), read and then checked as a
// whole; and what the game makes of it: the bake jobs, the root timeline, a screen's frame and the
// scene around it. The reading is engine/manifest_read.cpp, the checks engine/manifest_check.cpp.
#include "engine/manifest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "engine/manifest_parts.h"
#include "engine/read_file.h"

namespace wob {

namespace {

using Failure = ManifestFailure;

// A manifest file is a few hundred kilobytes at most.
constexpr size_t kMaxManifestBytes = size_t(8) << 20;

// Both steps report a problem by throwing ManifestFailure, and this is where the throw becomes
// nullopt plus a message, so callers of the two public loaders see no such exception. The checks
// run on the complete manifest because a symbol may be named in one file and defined in another.
// Other exception types pass through, and `error` may be null.
std::optional<Manifest> parseFrom(const ManifestText& text, const std::string& root, std::string* error) {
    try {
        Manifest m = readManifest(text, root);
        checkManifest(m);
        return m;
    } catch (const Failure& f) {
        if (error) *error = f.msg;
        return std::nullopt;
    }
}

}  // namespace

std::optional<Manifest> parseManifest(const std::map<std::string, std::string>& files, const std::string& root,
                                      std::string* error) {
    return parseFrom(
        [&](const std::string& f) {
            auto it = files.find(f);
            if (it == files.end()) throw Failure{f + ": file not found"};
            return it->second;
        },
        root, error);
}

std::optional<Manifest> loadManifest(const std::string& rootPath, std::string* error) {
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0: `dir` is then empty and the
    // whole path is the root's name. "content/main.json" splits into "content/" and "main.json".
    const std::string dir = rootPath.substr(0, rootPath.find_last_of('/') + 1);
    const std::string rootName = rootPath.substr(dir.size());
    // The folder as the system names it, for what an include's links lead to.
    std::string realDir;
    if (char* r = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr)) {
        realDir = r;
        std::free(r);
    }
    return parseFrom(
        [&](const std::string& f) {
            const std::string path = dir + f;
            // The root file is exempt, so it may itself be a link to somewhere else; only the
            // files it leads to must resolve inside the folder.
            if (f != rootName) {
                char* r = ::realpath(path.c_str(), nullptr);
                const std::string real = r ? r : "";
                std::free(r);
                // The slash added to `realDir` keeps a sibling out: "/a/content2/x" does not begin
                // with "/a/content/". A path that cannot be resolved skips this test and is left
                // for readFile to report. If the folder itself did not resolve, any include that
                // does is refused.
                if (r && (realDir.empty() || real.compare(0, realDir.size() + 1, realDir + "/") != 0))
                    throw Failure{f + ": leads outside the content folder"};
            }
            std::string text, why;
            if (!readFile(path, text, &why, kMaxManifestBytes)) throw Failure{(f == rootName ? rootPath : f) + ": " + why};
            return text;
        },
        rootName, error);
}

std::string bakedName(const std::string& svg, double pixelScale, const std::optional<Rect>& view) {
    std::string base = svg;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".svg") == 0) base.resize(base.size() - 4);
    base += "@" + std::to_string(int(std::lround(pixelScale * 100)));
    if (view)
        for (double v : {view->x, view->y, view->w, view->h}) base += "_" + std::to_string(int(std::lround(v)));
    return base + ".png";
}

std::string bakedName(const BitmapDef& b) { return bakedName(b.svg, b.pixelScale(), b.view); }

std::vector<BakeJob> bakeJobs(const Manifest& m) {
    std::vector<BakeJob> out;
    std::set<std::string> seen;
    for (auto& [n, s] : m.symbols) {
        if (s.kind != SymbolDef::Bitmap) continue;
        std::string name = bakedName(s.bitmap);
        // Symbols that share a baked name yield one job, taken from the first in symbol-name
        // order.
        if (seen.insert(name).second) out.push_back({s.bitmap.svg, s.bitmap.pixelScale(), name, s.bitmap.view});
    }
    return out;
}

int screenFrame(const Manifest& m, const std::string& label) {
    // Frames count from 1, which leaves 0 free for "unknown". With 10 intro frames, the third
    // screen (i = 2) is on frame 13, the same sum as in buildRootTimeline.
    for (size_t i = 0; i < m.timeline.size(); ++i)
        if (m.timeline[i] == label) return std::max(0, m.introFrames) + int(i) + 1;
    return 0;
}

std::string surroundSymbol(const Manifest& m, const std::string& label) {
    const std::vector<ClipChildDef>* instances = nullptr;
    if (label == "intro") {
        const SymbolDef* intro = m.symbol(m.introSymbol);
        if (intro && intro->kind == SymbolDef::Clip && intro->clip) instances = &intro->clip->children;
    } else if (const ScreenDef* s = m.screen(label)) {
        instances = &s->instances;
    }
    if (!instances) return "";
    // Instances run bottom to top, so the first match is the bottom-most; a "_wide" symbol that is
    // not a bitmap is passed over.
    for (const ClipChildDef& c : *instances) {
        const std::string wide = c.symbol + "_wide";
        if (const SymbolDef* w = m.symbol(wide); w && w->kind == SymbolDef::Bitmap) return wide;
    }
    return "";
}

// Expects a manifest that passed checkManifest: `at` throws for a timeline label without a screen.
std::shared_ptr<ClipDef> buildRootTimeline(const Manifest& m) {
    auto def = std::make_shared<ClipDef>();
    def->name = "root";
    int intro = std::max(0, m.introFrames);
    def->frames = intro + int(m.timeline.size());
    if (!m.introSymbol.empty() && intro > 0) {
        ClipChildDef c;
        c.symbol = m.introSymbol;
        c.name = "intro";
        c.from = 1;
        c.to = intro;
        c.mouse = false;
        def->children.push_back(c);
    }
    for (size_t i = 0; i < m.timeline.size(); ++i) {
        int f = intro + int(i) + 1;
        def->labels[m.timeline[i]] = f;
        // Taken by copy, since the frame range is overwritten to pin the instance to its screen's
        // single frame.
        for (auto c : m.screens.at(m.timeline[i]).instances) {
            c.from = c.to = f;
            def->children.push_back(c);
        }
    }
    // Runs after the screens' loop because it reads the labels filled there; a label missing from
    // the map would be inserted as frame 0.
    for (auto& g : m.globals) {
        ClipChildDef c = g.instance;
        c.from = def->labels[g.first];
        c.to = def->labels[g.last];
        def->children.push_back(c);
    }
    return def;
}

}  // namespace wob
