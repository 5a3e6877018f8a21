// wobble-puzzles: the game in a window, or headless for screenshots, a gallery and scripted play.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "ads/ad_holders.h"
#include "app/content_dir.h"
#include "app/headless_game.h"
#include "app/script_runner.h"
#include "app/desktop_game.h"
#include "engine/text.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace wob;
namespace fs = std::filesystem;

namespace {

// The command line: the window's game as it takes its options whole (the content, the data folder,
// the size and the sound serve the headless runs too; the settings file is read once, as a pipe gives
// its text only once), and what only the headless runs take.
struct Args : DesktopGameOptions {
    std::string screenshot, out, gallery, settingsFile;
    double after = 0;
    uint64_t seed = 1;
    bool headless = false, validate = false, sized = false;
    enum class Asked { Play, Help, Version } asked = Asked::Play;
};

// The help, as --help prints it (and the manual page is made from it).
constexpr const char* kHelp =
        "Usage: wobble-puzzles [OPTION]...\n"
        "A touch-screen puzzle game for children of two to six: jigsaws, piece-into-slot puzzles and\n"
        "matching. Without options it plays in a window.\n"
        "\n"
        "Options take their value as --option VALUE or --option=VALUE.\n"
        "  --data-dir DIR               where progress is kept, made when missing (default:\n"
        "                               $XDG_DATA_HOME/Wobble/WobblePuzzles, else\n"
        "                               ~/.local/share/Wobble/WobblePuzzles; remove that folder to\n"
        "                               start afresh)\n"
        "  --fullscreen                 start in full screen (F11 toggles)\n"
        "  --ads demo|none              a demonstration ad client that draws marked placeholders\n"
        "  --settings FILE              the ad units (banner_unit=..., interstitial_unit=...)\n"
        "  --stats                      print frame-time percentiles and the idle share at quit\n"
        "  --size WxH                   the window's size (default 1280x768), or a screenshot's and\n"
        "                               the gallery's (default 1600x960)\n"
        "  --renderer auto|sdl|software\n"
        "                               how the window is drawn: SDL's renderer, or the engine itself\n"
        "                               (auto: SDL's accelerated one, the engine without a graphics device)\n"
        "  --script FILE                play a script in the window, in real time\n"
        "  --measure                    timestamps and figures as JSON lines on stdout\n"
        "  --quit-after SECONDS         quit by itself after that long (at most a day)\n"
        "  --screenshot LABEL --out FILE.png [--after SECONDS]   render one screen headless\n"
        "                               (after that long, at most an hour)\n"
        "  --gallery DIR                render every screen into DIR with an index page\n"
        "  --headless --script FILE [--data-dir DIR] [--seed N]  play a script, trace to stdout\n"
        "  --validate                   check the content against what the game needs\n"
        "  --content DIR                the baked content (default: $WOBBLE_PUZZLES_CONTENT, else next to\n"
        "                               the program, else ../share/wobble-puzzles beside it)\n"
        "  --mute                       play no sound\n"
        "  --verbose                    print the debug lines (start-up, renderer, ads) on standard\n"
        "                               error; so does WOBBLE_PUZZLES_VERBOSE=1\n"
        "  -h, --help                   print this help and exit\n"
        "  --version                    print the name and version and exit\n"
        "\n"
        "Exit status:\n"
        "0 when all went well; 1 when something could not be made or written while\n"
        "running; 2 for a command line that cannot be used (one line on standard error says why);\n"
        "66 when the game's content is found nowhere.\n";

// Prints the help or the version; a write that fails (a full disk) is one line and status 1.
int printInfo(Args::Asked asked) {
    if (asked == Args::Asked::Help) std::fputs(kHelp, stdout);
    else std::printf("wobble-puzzles %s\n", WOB_VERSION);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int err = errno;
    std::fprintf(stderr, "wobble-puzzles: cannot write the %s: %s\n", asked == Args::Asked::Help ? "help" : "version",
                 std::strerror(err));
    return 1;
}

// A bad command line: one line on standard error, and the program ends with status 2.
struct BadCommandLine {
    std::string why;
};

[[noreturn]] void bad(const std::string& why) { throw BadCommandLine{why}; }

// Seconds as an option gives them: a whole finite decimal number within [0, most].
double seconds(const std::string& option, const std::string& text, double most) {
    double d = 0;
    if (!scriptNumber(text, d) || d < 0 || d > most)
        bad(option + " takes seconds from 0 to " + std::to_string(int(most)) + ", not " + quotedText(text));
    return d;
}

// A count in decimal digits only, within [least, most].
uint64_t count(const std::string& option, const std::string& text, uint64_t least, uint64_t most) {
    uint64_t v = 0;
    bool ok = !text.empty() && text.size() <= 20;
    for (char c : text) {
        if (c < '0' || c > '9' || uint64_t(c - '0') > most || v > (most - uint64_t(c - '0')) / 10) ok = false;
        if (!ok) break;
        v = v * 10 + uint64_t(c - '0');
    }
    if (!ok || v < least)
        bad(option + " takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
            ", not " + quotedText(text));
    return v;
}

// A headless screenshot waits at most as long as a script's `wait` may; a window run that quits by
// itself, at most a day (far beyond any measurement or soak in a window).
constexpr double kMaxQuitAfter = 24 * 3600;
constexpr uint64_t kMaxWindowSide = 16384;  // no display is wider
constexpr int kMaxShotSide = 8192;          // a picture rendered headless: a quarter of a gigabyte at most

void parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        // GNU's --option=value as well as --option value.
        std::optional<std::string> attached;
        if (const size_t eq = k.find('='); k.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached = k.substr(eq + 1);
            k.resize(eq);
        }
        auto val = [&]() -> std::string {
            std::string v;
            if (attached) v = *std::exchange(attached, std::nullopt);
            else if (i + 1 >= argc) bad(k + " needs a value");
            else v = argv[++i];
            if (v.empty()) bad(k + " needs a value, not an empty one");
            return v;
        };
        auto choice = [&](std::initializer_list<const char*> allowed) {
            std::string v = val(), list;
            for (const char* c : allowed) {
                if (v == c) return v;
                list += (list.empty() ? "" : "|") + std::string(c);
            }
            bad(k + " takes " + list + ", not " + quotedText(v));
        };
        if (k == "--content") a.content = val();
        else if (k == "--data-dir") a.window.dataDir = val();
        else if (k == "--script") a.script = val();
        else if (k == "--screenshot") a.screenshot = val();
        else if (k == "--out") a.out = val();
        else if (k == "--gallery") a.gallery = val();
        else if (k == "--ads") a.ads = choice({"demo", "none"});
        else if (k == "--settings") a.settingsFile = val();
        else if (k == "--after") a.after = seconds(k, val(), kScriptMaxSeconds);
        else if (k == "--seed") a.seed = count(k, val(), 0, UINT64_MAX);
        else if (k == "--quit-after") a.window.quitAfter = seconds(k, val(), kMaxQuitAfter);
        else if (k == "--renderer") {
            const std::string r = choice({"auto", "sdl", "software"});
            a.window.renderer = r == "sdl" ? RendererChoice::Sdl : r == "software" ? RendererChoice::Software : RendererChoice::Auto;
        }
        else if (k == "--size") {
            const std::string v = val();
            const size_t x = v.find('x');
            if (x == std::string::npos) bad("--size takes WxH (such as 1280x768), not " + quotedText(v));
            a.window.width = int(count(k + " width", v.substr(0, x), 1, kMaxWindowSide));
            a.window.height = int(count(k + " height", v.substr(x + 1), 1, kMaxWindowSide));
            a.sized = true;
        }
        else if (k == "--measure") a.measure = true;
        else if (k == "--headless") a.headless = true;
        else if (k == "--validate") a.validate = true;
        else if (k == "--stats") a.window.stats = true;
        else if (k == "--fullscreen") a.window.fullscreen = true;
        else if (k == "--verbose") a.window.verbose = true;
        else if (k == "--mute") a.window.mute = true;
        else if (k == "-h" || k == "--help") a.asked = Args::Asked::Help;
        else if (k == "--version") a.asked = Args::Asked::Version;
        else bad("unknown option " + quotedText(k));
        if (attached) bad(k + " takes no value, not " + quotedText(*attached));
        if (a.asked != Args::Asked::Play) return;  // what follows is not looked at
    }
    if (!a.out.empty() && a.screenshot.empty()) bad("--out goes with --screenshot");
    const bool headlessRun = a.headless || !a.screenshot.empty() || !a.gallery.empty();
    if (a.sized && headlessRun && std::max(a.window.width, a.window.height) > kMaxShotSide)
        bad("--size takes at most " + std::to_string(kMaxShotSide) + " pixels a side for a picture rendered headless");
    if (!a.settingsFile.empty()) {
        std::string why;
        if (!AdSettings::read(a.settingsFile, &a.settings, &why))
            bad("cannot read the settings " + quotedText(a.settingsFile) + ": " + why);
    }
}

// One line on standard error for what went wrong; outside text in it is escaped.
void complain(const std::string& what) { std::fprintf(stderr, "wobble-puzzles: %s\n", escapedText(what).c_str()); }

// A fresh folder of its own for a run that keeps nothing; empty when none can be made (never a shared
// folder in its place: the temporary folder is removed whole at the end).
std::string tempDataDir() {
    char tmpl[] = "/tmp/wobble-data-XXXXXX";
    char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// A run's temporary data folder, removed whole however the run ends.
struct TempFolder {
    std::string dir;
    ~TempFolder() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// The game on the folder asked for (made when missing), or on a temporary one; null, after one line
// on standard error, when there is no folder to use.
std::unique_ptr<HeadlessGame> headlessGame(const Args& a, bool& tempDir) {
    HeadlessOptions o;
    o.contentDir = a.content;
    tempDir = a.window.dataDir.empty();
    o.dataDir = tempDir ? tempDataDir() : a.window.dataDir;
    o.seed = a.seed;
    o.mute = a.window.mute;
    std::string why;
    if (tempDir && o.dataDir.empty()) {
        complain(std::string("cannot make a temporary folder for the game's data: ") + std::strerror(errno));
        return nullptr;
    }
    if (!tempDir && !FolderStorage::makeFolder(o.dataDir, &why)) {
        complain("cannot keep the game's data in " + quotedText(o.dataDir) + ": " + why);
        return nullptr;
    }
    return std::make_unique<HeadlessGame>(o);
}

bool written(HeadlessGame& g, const std::string& out) {
    if (g.screenshot(out)) return true;
    complain("cannot write " + quotedText(out));
    return false;
}

int screenshotOne(HeadlessGame& g, const std::string& label, double after, const std::string& out) {
    if (label != "intro") {
        g.skipIntro();
        if (label != "awal") {
            if (screenFrame(*g.manifest, label) == 0) {
                complain("no screen " + quotedText(label));
                return 1;
            }
            g.root()->moveTo(label);
        }
    }
    g.wait(after);
    return written(g, out) ? 0 : 1;
}

int gallery(const Args& a) {
    std::error_code ec;
    fs::create_directories(a.gallery, ec);
    if (ec || !fs::is_directory(a.gallery, ec)) {
        complain("cannot make the gallery folder " + quotedText(a.gallery) + ": " +
                 (ec ? ec.message() : "a file stands in its place"));
        return 1;
    }
    std::ostringstream html;
    html << "<!doctype html><meta charset=utf-8><title>Wobble Puzzles: every screen</title>"
            "<style>body{font-family:sans-serif;background:#2b2b2b;color:#eee}figure{display:inline-block;"
            "margin:8px}img{width:400px;border:2px solid #555}</style><h1>Wobble Puzzles</h1>\n";
    std::vector<std::string> labels = {"intro"};
    {
        std::string err;
        auto m = loadManifest(a.content + "/manifest.json", &err);
        if (!m) {
            complain(err);
            return 1;
        }
        labels.insert(labels.end(), m->timeline.begin(), m->timeline.end());
    }
    int failed = 0;
    for (auto& label : labels) {
        bool temp = false;
        auto g = headlessGame(a, temp);
        if (!g) return 1;
        TempFolder scratch{temp ? g->storage->dir() : ""};
        std::string err;
        if (!g->load(&err)) {
            complain(err);
            return 1;
        }
        if (a.sized) g->setOutputSize(a.window.width, a.window.height);
        g->start();
        std::string file = label + ".png";
        failed += screenshotOne(*g, label, label == "intro" ? 1.2 : (a.after > 0 ? a.after : 3.0), a.gallery + "/" + file);
        html << "<figure><img src=\"" << file << "\"><figcaption>" << label << "</figcaption></figure>\n";
        // Play screens are shown won too, played to their end as a child would. Held upright the game
        // waits beneath the turn picture (no press reaches it, nothing counts down): it is played on
        // the same screen turned, and shown as asked.
        const bool upright = a.sized && a.window.height > a.window.width;
        if (upright) {
            g->setOutputSize(a.window.height, a.window.width);
            g->wait(2.5);  // what the screen's time would have done meanwhile (a start delay)
        }
        const int moves = g->playToWin();
        if (upright) g->setOutputSize(a.window.width, a.window.height);
        if (moves > 0) {
            g->wait(1.0);
            std::string won = label + "-won.png";
            if (!written(*g, a.gallery + "/" + won)) ++failed;
            html << "<figure><img src=\"" << won << "\"><figcaption>" << label << " won</figcaption></figure>\n";
        }
    }
    const std::string index = a.gallery + "/index.html";
    std::ofstream page(index);
    page << html.str();
    page.close();
    if (!page) {
        complain("cannot write " + quotedText(index));
        return 1;
    }
    std::printf("%zu screens in %s/index.html\n", labels.size(), a.gallery.c_str());
    return failed ? 1 : 0;
}

int headlessMain(const Args& a) {
    if (!a.gallery.empty()) return gallery(a);
    bool temp = false;
    auto g = headlessGame(a, temp);
    if (!g) return 1;
    TempFolder scratch{temp ? g->storage->dir() : ""};
    std::string err;
    if (a.validate) {
        // Everything wrong, one line each: what the game's code names and the content lacks, and every
        // damaged picture (decoded whole) and sound.
        if (!g->load(&err, false) && !g->manifest) {
            complain(err);
            return 1;
        }
        auto faults = g->problems();
        for (auto& f : checkContentFiles(*g->manifest, a.content, true)) faults.push_back(f);
        for (auto& f : faults) complain("content: " + f);
        if (!faults.empty()) return 1;
        std::printf("content ok: %zu screens, %zu symbols, %zu sounds\n", g->manifest->timeline.size(),
                    g->manifest->symbols.size(), g->manifest->sounds.size());
        return 0;
    }
    if (!a.script.empty()) traceGame(*g, std::cout);
    if (!g->load(&err)) {
        complain(err);
        return 1;
    }
    int rc = 0;
    if (a.sized) g->setOutputSize(a.window.width, a.window.height);
    g->start();
    if (!a.screenshot.empty()) {
        rc = screenshotOne(*g, a.screenshot, a.after, a.out.empty() ? a.screenshot + ".png" : a.out);
    } else if (!a.script.empty()) {
        rc = runScript(*g, a.scriptText, std::cout) ? 1 : 0;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    try {
        parse(argc, argv, a);
    } catch (const BadCommandLine& e) {
        complain(e.why + " (--help lists the options)");
        return 2;
    }
    if (a.asked != Args::Asked::Play) return printInfo(a.asked);
    if (const char* v = std::getenv("WOBBLE_PUZZLES_VERBOSE"); v && *v && std::strcmp(v, "0") != 0) a.window.verbose = true;
    const char* env = std::getenv(kContentEnv);
    ContentFound content = findContent({a.content, env ? env : "", programDir(argv[0]), WOB_INSTALLED_CONTENT});
    if (content.dir.empty()) {
        std::fprintf(stderr, "%s\n", escapedText(noContentMessage(content)).c_str());
        return kNoContentExit;
    }
    a.content = content.dir;
    // The script is read before anything plays or opens: a file that cannot be one is a bad command
    // line.
    if (std::string why; !a.script.empty() && !readScriptFile(a.script, a.scriptText, why)) {
        complain("cannot read the script " + quotedText(a.script) + ": " + why);
        return 2;
    }
    if (a.headless || a.validate || !a.screenshot.empty() || !a.gallery.empty()) return headlessMain(a);
#ifdef WOB_HAVE_SDL
#if defined(__GLIBC__)
    // Large buffers (textures) come from and go back to the system each, rather than staying in the
    // heap once freed: what the game lets go of leaves the process.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // The worker threads (decoding, composing a board) share two heaps rather than each keeping one
    // of its own, whose freed blocks no other thread would take again.
    mallopt(M_ARENA_MAX, 2);
#endif
    return runDesktopGame(a);
#else
    complain("this build has no window; use --headless");
    return 1;
#endif
}
