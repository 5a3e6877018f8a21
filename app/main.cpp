// wobble-puzzles: the game in a window, or headless for screenshots, a gallery and scripted play (its
// options: app/command_line.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/content_dir.h"
#include "app/headless_game.h"
#include "app/script_runner.h"
#include "engine/text.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace wob;
namespace fs = std::filesystem;

namespace {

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
std::unique_ptr<HeadlessGame> headlessGame(const CommandLine& a, bool& tempDir) {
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

// The screens a gallery shows: the intro, then the manifest's timeline; nothing, after one line on
// standard error, where the manifest cannot be read.
std::optional<std::vector<std::string>> galleryLabels(const std::string& content) {
    std::string err;
    auto m = loadManifest(content + "/manifest.json", &err);
    if (!m) {
        complain(err);
        return std::nullopt;
    }
    std::vector<std::string> labels = {"intro"};
    labels.insert(labels.end(), m->timeline.begin(), m->timeline.end());
    return labels;
}

// One screen of the gallery, on a game of its own, and a play screen once more played to its win;
// each picture's figure added to the page, each one not written counted in `failed`. False, after one
// line on standard error, where the game cannot start.
bool galleryScreen(const CommandLine& a, const std::string& label, std::ostringstream& html, int& failed) {
    bool temp = false;
    auto g = headlessGame(a, temp);
    if (!g) return false;
    TempFolder scratch{temp ? g->storage->dir() : ""};
    std::string err;
    if (!g->load(&err)) {
        complain(err);
        return false;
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
    return true;
}

int gallery(const CommandLine& a) {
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
    const auto labels = galleryLabels(a.content);
    if (!labels) return 1;
    int failed = 0;
    for (auto& label : *labels)
        if (!galleryScreen(a, label, html, failed)) return 1;
    const std::string index = a.gallery + "/index.html";
    std::ofstream page(index);
    page << html.str();
    page.close();
    if (!page) {
        complain("cannot write " + quotedText(index));
        return 1;
    }
    std::printf("%zu screens in %s/index.html\n", labels->size(), a.gallery.c_str());
    return failed ? 1 : 0;
}

int headlessMain(const CommandLine& a) {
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
    CommandLine a;
    try {
        parseCommandLine(argc, argv, a);
    } catch (const BadCommandLine& e) {
        complain(e.why + " (--help lists the options)");
        return 2;
    }
    if (a.asked != CommandLine::Asked::Play) return printInfo(a.asked);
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
