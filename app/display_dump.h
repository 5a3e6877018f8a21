#pragma once
// What the display shows, as JSON, for the headless runner's `dump` and the browser test's hook: every
// named object (and every container, named or not, for what it holds) below the root, in stacking
// order: name, kind, symbol, position, scale, visibility, a clip's frame, a text's text, stage bounds.
// A jigsaw piece is one entry: the parts of its clip are its own.
#include <nlohmann/json.hpp>

namespace wob {

class DisplayObject;

nlohmann::json dumpDisplay(const DisplayObject* root);

}  // namespace wob
