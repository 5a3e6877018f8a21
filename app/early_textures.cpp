/*
 * Reads a list of picture names, orders them by file size and decodes them on a background thread
 * while the caller goes on with its start-up. The names are settled before the thread starts and
 * each decoded picture goes into its own slot, so no lock is needed. Both take() and the
 * destructor join the thread before the slots are moved out or freed.
 */
#include "app/early_textures.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "engine/parallel.h"
#include "engine/read_file.h"

namespace wob {

EarlyTextures::EarlyTextures(const std::string& contentDir) {
    // Read as every content file is: a plain file only, never waited on.
    std::string text;
    readFile(contentDir + "/first-screen.list", text, nullptr, 64 * 1024);
    std::istringstream list(text);
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) names_.push_back(line);
    if (names_.empty()) return;
    // The largest first, so that the last to finish is a small one.
    std::vector<std::pair<std::uintmax_t, std::string>> bySize;
    for (auto& n : names_) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(contentDir + "/" + n, ec);
        bySize.emplace_back(ec ? 0 : size, n);
    }
    // A file whose size cannot be read counts as 0: sizes 10, unreadable, 90 become 90, 10,
    // unreadable.
    std::stable_sort(bySize.begin(), bySize.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < names_.size(); ++i) names_[i] = bySize[i].second;
    images_.resize(names_.size());
    worker_ = std::thread([this, contentDir] {
        parallelFor(names_.size(), workThreads(), [&](size_t i) { images_[i] = loadPng(contentDir + "/" + names_[i]); });
    });
}

EarlyTextures::~EarlyTextures() {
    if (worker_.joinable()) worker_.join();
}

std::vector<std::pair<std::string, ImagePtr>> EarlyTextures::take() {
    if (worker_.joinable()) worker_.join();
    std::vector<std::pair<std::string, ImagePtr>> out;
    for (size_t i = 0; i < names_.size(); ++i) out.emplace_back(names_[i], std::move(images_[i]));
    // One null slot stays for each name, so a second take() gives the same names with null images.
    images_.assign(names_.size(), nullptr);
    return out;
}

}  // namespace wob
