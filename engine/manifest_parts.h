#pragma once
// The manifest's own parts, for its files only: the reading of its JSON texts
// (engine/manifest_read.cpp), the checks of the whole once read (engine/manifest_check.cpp), and the
// loading from the content folder that runs them (engine/manifest.cpp). A fault anywhere is thrown as
// a ManifestFailure, caught where the loading began; nothing else in the game throws, and in the
// browser only these files are built with exceptions (cmake/compile_options.cmake).
#include <functional>
#include <string>

#include "engine/manifest.h"

namespace wob {

// A refusal: the file, the place in it and what was expected.
struct ManifestFailure {
    std::string msg;
};

// The text of a manifest file by its name; throws a ManifestFailure naming the file when there is none.
using ManifestText = std::function<std::string(const std::string& name)>;

// The root file `root` and the files it includes, read into one manifest (not yet checked).
Manifest readManifest(const ManifestText& text, const std::string& root);

// Every name leads to something defined, every screen is in the timeline and every listed screen has
// content, and showing any clip or screen ends and stays within bounds.
void checkManifest(const Manifest& m);

}  // namespace wob
