#pragma once
// The designed content as data: the manifest (screens in timeline order, symbols, sounds, the intro),
// read from JSON, and the root timeline and bake jobs made from it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/display.h"

namespace wob {

struct BitmapDef {
    std::string svg;       // source art, relative to the assets folder
    double regX = 0, regY = 0;
    double scale = 1;      // the symbol's size relative to the SVG's
    double resolution = 1; // image pixels a logical pixel, relative to the usual kContentScale
    // The part of the SVG's canvas shown, in its own units (by default its viewBox): a background's
    // scene around the stage lies outside its viewBox and is shown by a wider view.
    std::optional<Rect> view;
    double pixelScale() const { return kContentScale * scale * resolution; }
};
struct BoxDef {
    double w = 0, h = 0, regX = 0, regY = 0;
};
struct SymbolDef {
    enum Kind { Bitmap, Clip, Text, Box } kind = Bitmap;
    std::string name;
    BitmapDef bitmap;
    std::shared_ptr<ClipDef> clip;
    std::string text;
    BoxDef box;
    std::string file;  // the manifest file that defined it, for messages
};

struct ScreenDef {
    std::string label;
    std::vector<ClipChildDef> instances;  // bottom to top
    std::string file;
};

struct GlobalDef {
    ClipChildDef instance;
    std::string first, last;
    std::string file;
};

struct Manifest {
    std::string introSymbol;
    int introFrames = 0;
    std::vector<std::string> timeline;  // screen labels in order
    std::map<std::string, ScreenDef> screens;
    std::map<std::string, SymbolDef> symbols;
    std::vector<GlobalDef> globals;
    std::map<std::string, std::string> sounds;  // asset name -> recipe path

    const SymbolDef* symbol(const std::string& n) const {
        auto it = symbols.find(n);
        return it == symbols.end() ? nullptr : &it->second;
    }
    const ScreenDef* screen(const std::string& l) const {
        auto it = screens.find(l);
        return it == screens.end() ? nullptr : &it->second;
    }
};

// Reads the root manifest and its fragments. On failure: nullopt and a message naming the file, the
// place in it and what was expected.
std::optional<Manifest> loadManifest(const std::string& rootPath, std::string* error);
// The same from texts (file name -> JSON text), for tests: `root` names the root file.
std::optional<Manifest> parseManifest(const std::map<std::string, std::string>& files, const std::string& root,
                                      std::string* error);

// Where the baker puts the texture of an SVG drawn at `pixelScale` image pixels a logical pixel (and
// through a view other than its own viewBox).
std::string bakedName(const std::string& svg, double pixelScale, const std::optional<Rect>& view = std::nullopt);
std::string bakedName(const BitmapDef& b);
// The bake jobs the manifest needs: (svg, pixel scale, view, baked name), each once.
struct BakeJob {
    std::string svg;
    double pixelScale;
    std::string out;
    std::optional<Rect> view;
};
std::vector<BakeJob> bakeJobs(const Manifest& m);

// The root timeline: the intro's frames, then one frame per screen, with every instance in place.
std::shared_ptr<ClipDef> buildRootTimeline(const Manifest& m);
int screenFrame(const Manifest& m, const std::string& label);  // 0 if unknown

// The scene drawn around the stage on a screen ("intro" names the intro): `<S>_wide` for the
// bottom-most instance whose symbol S has one (its background). Empty when none has.
std::string surroundSymbol(const Manifest& m, const std::string& label);

}  // namespace wob
