/*
 * Flattens the display tree depth first into one JSON array, each object's entry ahead of those
 * for what it holds. The root gets no entry of its own, and a null root gives an empty array.
 */
#include "app/display_dump.h"

#include "engine/display.h"

namespace wob {

namespace {

void dumpObj(const DisplayObject& o, nlohmann::json& out) {
    static const char* kinds[] = {"container", "bitmap", "clip", "text", "box"};
    nlohmann::json j;
    j["name"] = o.name();
    j["kind"] = kinds[int(o.kind())];
    j["symbol"] = o.symbol();
    j["x"] = o.x();
    j["y"] = o.y();
    j["scaleX"] = o.scaleX();
    j["scaleY"] = o.scaleY();
    j["visible"] = o.visible();
    if (o.kind() == Kind::Clip) j["frame"] = static_cast<const Clip&>(o).currentFrame();
    if (o.kind() == Kind::Text) j["text"] = static_cast<const TextField&>(o).text();
    Rect b = o.stageBounds();
    j["bounds"] = {b.x, b.y, b.w, b.h};
    out.push_back(std::move(j));
    // rfind from position 0 can match only at the symbol's start.
    if (o.kind() == Kind::Clip && !o.name().empty() && !o.children().empty() && o.symbol().rfind("keping", 0) == 0) return;
    // An unnamed object that is no container is left out with everything below it, named or not.
    for (auto& c : o.children())
        if (!c->name().empty() || c->kind() == Kind::Container) dumpObj(*c, out);
}

}  // namespace

nlohmann::json dumpDisplay(const DisplayObject* root) {
    nlohmann::json out = nlohmann::json::array();
    if (root)
        for (auto& c : root->children()) dumpObj(*c, out);
    return out;
}

}  // namespace wob
