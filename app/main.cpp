// wobble-puzzles: the game in a window, or headless for screenshots, a gallery and scripted play.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ads/ad_holders.h"
#include "app/content_dir.h"
#include "app/headless_game.h"
#include "app/script_runner.h"
#ifdef WOB_HAVE_SDL
#include "app/desktop_game.h"
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace wob;
namespace fs = std::filesystem;

namespace {

struct Args {
    std::string content, dataDir, script, screenshot, out, gallery, ads = "none", settings, renderer = "auto";
    double after = 0;
    uint64_t seed = 1;
    bool headless = false, validate = false, stats = false, fullscreen = false, measure = false;
    double quitAfter = 0;
    int width = 1280, height = 768;
};

void usage() {
    std::puts(
        "usage: wobble-puzzles [options]\n"
        "  (no options)                 play in a window\n"
        "  --data-dir DIR               where progress is kept (default: the app's private folder)\n"
        "  --fullscreen                 start in full screen (F11 toggles)\n"
        "  --ads demo|none              a demonstration ad client that draws marked placeholders\n"
        "  --stats                      print frame-time percentiles and the idle share at quit\n"
        "  --size WxH                   the window's size (default 1280x768)\n"
        "  --renderer auto|sdl|software how the window is drawn: SDL's renderer, or the engine itself\n"
        "                               (auto: SDL's accelerated one, the engine without a graphics device)\n"
        "  --script FILE                play a script in the window, in real time\n"
        "  --measure                    timestamps and figures as JSON lines on stdout\n"
        "  --quit-after SECONDS         quit by itself after that long\n"
        "  --screenshot LABEL --out FILE.png [--after SECONDS]   render one screen headless\n"
        "  --gallery DIR                render every screen into DIR with an index page\n"
        "  --headless --script FILE [--data-dir DIR] [--seed N]  play a script, trace to stdout\n"
        "  --validate                   check the content against what the game needs\n"
        "  --content DIR                the baked content (default: $WOBBLE_PUZZLES_CONTENT, else next to\n"
        "                               the program, else ../share/wobble-puzzles beside it)");
}

bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        auto val = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        std::string tmp;
        if (k == "--content") { if (!val(a.content)) return false; }
        else if (k == "--data-dir") { if (!val(a.dataDir)) return false; }
        else if (k == "--script") { if (!val(a.script)) return false; }
        else if (k == "--screenshot") { if (!val(a.screenshot)) return false; }
        else if (k == "--out") { if (!val(a.out)) return false; }
        else if (k == "--gallery") { if (!val(a.gallery)) return false; }
        else if (k == "--ads") { if (!val(a.ads)) return false; }
        else if (k == "--settings") { if (!val(a.settings)) return false; }
        else if (k == "--after") { if (!val(tmp)) return false; a.after = std::atof(tmp.c_str()); }
        else if (k == "--seed") { if (!val(tmp)) return false; a.seed = std::strtoull(tmp.c_str(), nullptr, 10); }
        else if (k == "--quit-after") { if (!val(tmp)) return false; a.quitAfter = std::atof(tmp.c_str()); }
        else if (k == "--renderer") {
            if (!val(a.renderer) || (a.renderer != "auto" && a.renderer != "sdl" && a.renderer != "software")) return false;
        }
        else if (k == "--size") {
            if (!val(tmp) || std::sscanf(tmp.c_str(), "%dx%d", &a.width, &a.height) != 2 || a.width < 1 || a.height < 1)
                return false;
        }
        else if (k == "--measure") a.measure = true;
        else if (k == "--headless") a.headless = true;
        else if (k == "--validate") a.validate = true;
        else if (k == "--stats") a.stats = true;
        else if (k == "--fullscreen") a.fullscreen = true;
        else if (k == "-h" || k == "--help") { usage(); std::exit(0); }
        else { std::fprintf(stderr, "unknown option %s\n", k.c_str()); return false; }
    }
    return true;
}

std::string tempDataDir() {
    char tmpl[] = "/tmp/wobble-data-XXXXXX";
    char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

std::unique_ptr<HeadlessGame> headlessGame(const Args& a, bool& tempDir) {
    HeadlessOptions o;
    o.contentDir = a.content;
    tempDir = a.dataDir.empty();
    o.dataDir = tempDir ? tempDataDir() : a.dataDir;
    o.seed = a.seed;
    if (!tempDir) fs::create_directories(o.dataDir);
    auto g = std::make_unique<HeadlessGame>(o);
    return g;
}

int screenshotOne(HeadlessGame& g, const std::string& label, double after, const std::string& out) {
    if (label != "intro") {
        g.skipIntro();
        if (label != "awal") {
            if (screenFrame(*g.manifest, label) == 0) {
                std::fprintf(stderr, "no screen \"%s\"\n", label.c_str());
                return 1;
            }
            g.root()->moveTo(label);
        }
    }
    g.wait(after);
    if (!g.screenshot(out)) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int gallery(const Args& a) {
    fs::create_directories(a.gallery);
    std::ostringstream html;
    html << "<!doctype html><meta charset=utf-8><title>Wobble Puzzles: every screen</title>"
            "<style>body{font-family:sans-serif;background:#2b2b2b;color:#eee}figure{display:inline-block;"
            "margin:8px}img{width:400px;border:2px solid #555}</style><h1>Wobble Puzzles</h1>\n";
    std::vector<std::string> labels = {"intro"};
    {
        std::string err;
        auto m = loadManifest(a.content + "/manifest.json", &err);
        if (!m) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        labels.insert(labels.end(), m->timeline.begin(), m->timeline.end());
    }
    int failed = 0;
    for (auto& label : labels) {
        bool temp = false;
        auto g = headlessGame(a, temp);
        std::string err;
        if (!g->load(&err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        g->start();
        std::string file = label + ".png";
        failed += screenshotOne(*g, label, label == "intro" ? 1.2 : (a.after > 0 ? a.after : 3.0), a.gallery + "/" + file);
        html << "<figure><img src=\"" << file << "\"><figcaption>" << label << "</figcaption></figure>\n";
        // Play screens are shown won too, played to their end as a child would.
        if (g->playToWin() > 0) {
            g->wait(1.0);
            std::string won = label + "-won.png";
            if (!g->screenshot(a.gallery + "/" + won)) ++failed;
            html << "<figure><img src=\"" << won << "\"><figcaption>" << label << " won</figcaption></figure>\n";
        }
        if (temp) fs::remove_all(g->storage->dir());
    }
    std::ofstream(a.gallery + "/index.html") << html.str();
    std::printf("%zu screens in %s/index.html\n", labels.size(), a.gallery.c_str());
    return failed ? 1 : 0;
}

int headlessMain(const Args& a) {
    if (!a.gallery.empty()) return gallery(a);
    bool temp = false;
    auto g = headlessGame(a, temp);
    std::string err;
    if (a.validate) {
        std::string e2;
        auto m = loadManifest(a.content + "/manifest.json", &e2);
        if (!m) {
            std::fprintf(stderr, "%s\n", e2.c_str());
            return 1;
        }
    }
    if (!a.script.empty()) traceGame(*g, std::cout);
    if (!g->load(&err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        if (a.validate) {
            auto errs = validate(*g->manifest, g->root()->requirements());
            for (auto& e : errs) std::fprintf(stderr, "  %s\n", e.c_str());
        }
        return 1;
    }
    if (a.validate) {
        std::printf("content ok: %zu screens, %zu symbols, %zu sounds\n", g->manifest->timeline.size(),
                    g->manifest->symbols.size(), g->manifest->sounds.size());
        return 0;
    }
    int rc = 0;
    g->start();
    if (!a.screenshot.empty()) {
        rc = screenshotOne(*g, a.screenshot, a.after, a.out.empty() ? a.screenshot + ".png" : a.out);
    } else if (!a.script.empty()) {
        std::ifstream in(a.script);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", a.script.c_str());
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        rc = runScript(*g, ss.str(), std::cout) ? 1 : 0;
    }
    if (temp) fs::remove_all(g->storage->dir());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        usage();
        return 2;
    }
    const char* env = std::getenv(kContentEnv);
    ContentFound content = findContent({a.content, env ? env : "", programDir(argv[0]), WOB_INSTALLED_CONTENT});
    if (content.dir.empty()) {
        std::fprintf(stderr, "%s\n", noContentMessage(content).c_str());
        return kNoContentExit;
    }
    a.content = content.dir;
    if (a.headless || a.validate || !a.screenshot.empty() || !a.gallery.empty()) return headlessMain(a);
#ifdef WOB_HAVE_SDL
#if defined(__GLIBC__)
    // Large buffers (textures) come from and go back to the system each, rather than staying in the
    // heap once freed: what the game lets go of leaves the process.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    DesktopGameOptions o;
    o.content = a.content;
    o.dataDir = a.dataDir;
    o.ads = a.ads;
    o.settings = a.settings;
    o.fullscreen = a.fullscreen;
    o.stats = a.stats;
    o.quitAfter = a.quitAfter;
    o.renderer = a.renderer == "sdl" ? RendererChoice::Sdl
                 : a.renderer == "software" ? RendererChoice::Software
                                            : RendererChoice::Auto;
    o.width = a.width;
    o.height = a.height;
    o.script = a.script;
    o.measure = a.measure;
    return runDesktopGame(o);
#else
    std::fprintf(stderr, "this build has no window; use --headless\n");
    return 1;
#endif
}
