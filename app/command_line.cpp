// The program's command line: the help, the options read one by one, and what they ask together.
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#include "app/script_syntax.h"
#include "engine/text.h"

namespace wob {

namespace {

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

// The command line's words, one option at a time: its name, and its value, attached (GNU's
// --option=value) or the word after it.
class Options {
public:
    Options(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // Steps to the next option; false after the last.
    bool next() {
        if (++i_ >= argc_) return false;
        name = argv_[i_];
        attached_.reset();
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached_ = name.substr(eq + 1);
            name.resize(eq);
        }
        return true;
    }
    // The option's value, never empty.
    std::string value() {
        std::string v;
        if (attached_) v = *std::exchange(attached_, std::nullopt);
        else if (i_ + 1 >= argc_) bad(name + " needs a value");
        else v = argv_[++i_];
        if (v.empty()) bad(name + " needs a value, not an empty one");
        return v;
    }
    // The option's value, one of `allowed`.
    std::string choice(std::initializer_list<const char*> allowed) {
        std::string v = value(), list;
        for (const char* c : allowed) {
            if (v == c) return v;
            list += (list.empty() ? "" : "|") + std::string(c);
        }
        bad(name + " takes " + list + ", not " + quotedText(v));
    }
    // An attached value the option did not take.
    void refuseAttached() const {
        if (attached_) bad(name + " takes no value, not " + quotedText(*attached_));
    }

    std::string name;

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    std::optional<std::string> attached_;
};

void readSize(Options& o, CommandLine& a) {
    const std::string v = o.value();
    const size_t x = v.find('x');
    if (x == std::string::npos) bad("--size takes WxH (such as 1280x768), not " + quotedText(v));
    a.window.width = int(count(o.name + " width", v.substr(0, x), 1, kMaxWindowSide));
    a.window.height = int(count(o.name + " height", v.substr(x + 1), 1, kMaxWindowSide));
    a.sized = true;
}

// The option's effect, as --help lists the options.
void readOption(Options& o, CommandLine& a) {
    const std::string& k = o.name;
    if (k == "--content") a.content = o.value();
    else if (k == "--data-dir") a.window.dataDir = o.value();
    else if (k == "--script") a.script = o.value();
    else if (k == "--screenshot") a.screenshot = o.value();
    else if (k == "--out") a.out = o.value();
    else if (k == "--gallery") a.gallery = o.value();
    else if (k == "--ads") a.ads = o.choice({"demo", "none"});
    else if (k == "--settings") a.settingsFile = o.value();
    else if (k == "--after") a.after = seconds(k, o.value(), kScriptMaxSeconds);
    else if (k == "--seed") a.seed = count(k, o.value(), 0, UINT64_MAX);
    else if (k == "--quit-after") a.window.quitAfter = seconds(k, o.value(), kMaxQuitAfter);
    else if (k == "--renderer") {
        const std::string r = o.choice({"auto", "sdl", "software"});
        a.window.renderer = r == "sdl" ? RendererChoice::Sdl : r == "software" ? RendererChoice::Software : RendererChoice::Auto;
    }
    else if (k == "--size") readSize(o, a);
    else if (k == "--measure") a.measure = true;
    else if (k == "--headless") a.headless = true;
    else if (k == "--validate") a.validate = true;
    else if (k == "--stats") a.window.stats = true;
    else if (k == "--fullscreen") a.window.fullscreen = true;
    else if (k == "--verbose") a.window.verbose = true;
    else if (k == "--mute") a.window.mute = true;
    else if (k == "-h" || k == "--help") a.asked = CommandLine::Asked::Help;
    else if (k == "--version") a.asked = CommandLine::Asked::Version;
    else bad("unknown option " + quotedText(k));
}

// What the options ask for together, and the settings file read.
void checkTogether(CommandLine& a) {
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

}  // namespace

void parseCommandLine(int argc, char** argv, CommandLine& a) {
    Options o(argc, argv);
    while (o.next()) {
        readOption(o, a);
        o.refuseAttached();
        if (a.asked != CommandLine::Asked::Play) return;  // what follows is not looked at
    }
    checkTogether(a);
}

int printInfo(CommandLine::Asked asked) {
    if (asked == CommandLine::Asked::Help) std::fputs(kHelp, stdout);
    else std::printf("wobble-puzzles %s\n", WOB_VERSION);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int err = errno;
    std::fprintf(stderr, "wobble-puzzles: cannot write the %s: %s\n", asked == CommandLine::Asked::Help ? "help" : "version",
                 std::strerror(err));
    return 1;
}

}  // namespace wob
