#pragma once
// The first screen's pictures, decoded from the first moment of start-up, beside the reading of the
// manifest and the opening of the window: their names come from the list the build writes beside the
// content (first-screen.list). The library adopts them once it is there.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/image.h"

namespace wob {

class EarlyTextures {
public:
    // Starts decoding what `contentDir`/first-screen.list names; nothing when there is no list.
    explicit EarlyTextures(const std::string& contentDir);
    ~EarlyTextures();
    EarlyTextures(const EarlyTextures&) = delete;
    EarlyTextures& operator=(const EarlyTextures&) = delete;

    const std::vector<std::string>& names() const { return names_; }
    // Waits for the decoding and hands over what it made (a null image for a file it could not read).
    std::vector<std::pair<std::string, ImagePtr>> take();

private:
    std::vector<std::string> names_;
    std::vector<ImagePtr> images_;
    std::thread worker_;
};

}  // namespace wob
