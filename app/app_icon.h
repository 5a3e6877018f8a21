#pragma once
// The application's icon as PNG bytes, baked by the build from the same art as the installed icons,
// for the window to show.
#include <string>

namespace wob {

std::string appIconPng();

}  // namespace wob
