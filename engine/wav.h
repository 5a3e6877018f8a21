#pragma once
// What the game needs to know of a baked sound file.
#include <string>

namespace wob {

// Length of a WAV file in seconds (0 when it cannot be read).
double wavSeconds(const std::string& path);

}  // namespace wob
