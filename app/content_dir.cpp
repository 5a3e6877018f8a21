/*
 * Picks the folder the game reads its content from: candidate folders are tested in order for a
 * manifest.json and the first hit ends the search. Each candidate tested is recorded with its
 * origin, so a failed search carries what noContentMessage needs to word it. programDir supplies
 * the folder that the default candidates can start from.
 */
#include "app/content_dir.h"

#include <system_error>

namespace wob {

namespace fs = std::filesystem;

namespace {

bool holdsContent(const fs::path& dir) {
    // With an error code the check doesn't throw: a folder that is missing or can't be read counts
    // as holding no content.
    std::error_code ec;
    return fs::is_regular_file(dir / "manifest.json", ec);
}

}  // namespace

ContentFound findContent(const ContentPlaces& p) {
    ContentFound f;
    std::vector<std::pair<fs::path, const char*>> places;
    if (!p.asked.empty()) places.emplace_back(p.asked, "--content");
    else if (!p.env.empty()) places.emplace_back(p.env, kContentEnv);
    else {
        places.emplace_back(p.programDir / "content", "next to the program");
        if (!p.installedFromBin.empty())
            places.emplace_back((p.programDir / p.installedFromBin).lexically_normal(), "installed");
    }
    for (auto& [dir, from] : places) {
        f.tried.push_back(dir.string() + " (" + from + ")");
        if (holdsContent(dir)) {
            f.dir = dir.string();
            break;
        }
    }
    return f;
}

fs::path programDir(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0 ? argv0 : ".", ec);
    return exe.parent_path();
}

std::string noContentMessage(const ContentFound& found) {
    std::string m = "wobble-puzzles: no game content (manifest.json) found; tried ";
    for (size_t i = 0; i < found.tried.size(); ++i) m += (i ? ", " : "") + found.tried[i];
    m += "; name the folder with --content DIR or ";
    m += kContentEnv;
    return m;
}

}  // namespace wob
