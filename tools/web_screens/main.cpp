// wob-web-screens: for the browser build, the baked files every screen shows, so the content can be
// split into packs that the page fetches as they are needed (platform/web/release.py).
//   wob-web-screens CONTENT_DIR > LIST
// One line a screen: "LABEL MODE PACK FILE...": the mode that shows the screen and the pack its files
// travel in, as the game's code names them (GameRoot::packOf, shell/mode.h; "- -" for a screen that has
// none, which the release step refuses), then each texture (content-relative path) that the screen's
// designed content and its code's own objects show; the title's and the mode menu's lines end with the
// sound they play as they come up. "intro" comes first, then the root's own screens, then each mode's
// screens, the modes in the mode menu's order (the root's order of its modes), and a mode's screens
// in timeline order.
//   wob-web-screens --exits CONTENT_DIR
// The screens in the same order, each line the label and its exits: the screens one tap away, in the
// order its links name them (a tour of the game, scripts/perf.py, follows them instead of knowing the
// catalogues).
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "engine/validate.h"
#include "shell/game_root.h"
#include "shell/sounds.h"

int main(int argc, char** argv) {
    const bool exits = argc == 3 && std::string(argv[1]) == "--exits";
    if (argc != 2 && !exits) {
        std::fprintf(stderr, "usage: wob-web-screens [--exits] CONTENT_DIR > LIST\n");
        return 2;
    }
    const char* content = argv[argc - 1];
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path data = fs::temp_directory_path(ec) / ("wob-web-screens-" + std::to_string(::getpid()));
    fs::create_directories(data, ec);
    int status = 0;
    {
        wob::HeadlessGame game({content, data.string()});
        std::string err;
        if (!game.load(&err)) {
            std::fprintf(stderr, "wob-web-screens: %s\n", err.c_str());
            status = 1;
        } else {
            const wob::Manifest& m = game.library->manifest();
            const wob::GameRoot& root = *game.root();
            auto line = [&](const std::string& label) {
                if (exits) {
                    std::printf("%s", label.c_str());
                    for (auto& e : game.root()->links(label).exits) std::printf(" %s", e.screen.c_str());
                    std::printf("\n");
                    return;
                }
                const std::optional<wob::ScreenPack> pack = root.packOf(label);
                std::printf("%s %s %s", label.c_str(), pack ? pack->mode.c_str() : "-", pack ? pack->pack.c_str() : "-");
                std::set<std::string> all = game.root()->textures().ofScreen(label);
                // On a screen wider or taller than the stage the scene around it shows too, and held
                // upright (from the first moment on) the picture asking to turn the device.
                std::vector<std::string> extra{wob::surroundSymbol(m, label)};
                if (label == "intro") extra.push_back(wob::GameRoot::kTurnPicture);
                for (auto& sym : extra)
                    if (!sym.empty())
                        for (auto& t : game.library->texturesOf(sym)) all.insert(t);
                for (auto& t : all) std::printf(" %s", t.c_str());
                // The title and the mode menu play the balloon sound as they come up (GameRoot's set-ups).
                if (label == "awal" || label == "menu")
                    std::printf(" %s", wob::soundFileName(std::string(wob::soundName(wob::SoundRole::Balloon))).c_str());
                std::printf("\n");
            };
            // The mode a screen's pack is said by: -1 for the root's own (or no one's), else its place
            // among the modes.
            auto modeOf = [&](const std::string& label) {
                for (size_t i = 0; i < root.modes().size(); ++i)
                    if (root.modes()[i]->packOf(label)) return int(i);
                return -1;
            };
            std::vector<std::string> order = m.timeline;
            std::stable_sort(order.begin(), order.end(),
                             [&](const std::string& a, const std::string& b) { return modeOf(a) < modeOf(b); });
            line("intro");
            for (auto& label : order) line(label);
        }
    }
    fs::remove_all(data, ec);
    return status;
}
