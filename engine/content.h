#pragma once
// Designed content: the manifest (screens in timeline order, symbols, sounds, the intro), read from JSON,
// and the library that makes display objects of its symbols from the baked textures.
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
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

// What the game's code reaches by name; checked at build time and at load.
struct Requirement {
    std::string screen;    // "" for a symbol or sound requirement
    std::string instance;  // instance name on that screen
    std::string symbol;    // a symbol that must exist (or the instance's required symbol kind)
    int minFrames = 0;     // for clips
    std::string sound;
};
std::vector<std::string> validate(const Manifest& m, const std::vector<Requirement>& reqs);

// Makes display objects of symbols, textures decoded once and shared. Textures can be decoded ahead on
// the library's own threads (prefetch), so that nothing waits for a decode when a screen is entered.
// Every member is called from one thread (the game's); only the decoding runs elsewhere.
class Library : public SymbolFactory {
public:
    Library(const Manifest& m, std::string contentDir);
    ~Library() override;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ObjPtr create(const std::string& symbol) override;
    ImagePtr texture(const BitmapDef& b, std::string* error = nullptr);
    const Manifest& manifest() const { return m_; }
    const std::string& contentDir() const { return dir_; }
    std::vector<std::string> errors;  // textures that could not be loaded
    size_t textureBytes() const;      // what the decoded textures take (pixels, or hit masks)
    size_t textureCount() const;
    // Decodes every texture now (nothing is decoded in play).
    void preload();
    // Lets go of the textures nothing on the display holds any more (they are decoded again when next
    // needed): for platforms with little memory. Returns the bytes let go.
    size_t releaseUnused();
    // The same, except for the textures named in `keep` (baked names).
    size_t releaseUnusedExcept(const std::set<std::string>& keep);

    // ---- textures by what shows them ----
    // The baked textures (names as bakedName gives them) a symbol can show: a bitmap's own, a clip's on
    // every frame of every child, all the way down.
    std::set<std::string> texturesOf(const std::string& symbol) const;
    // Those of a screen: its designed instances, the globals standing on it, and `extraSymbols` (made
    // by the screen's code). "intro" names the intro.
    std::set<std::string> texturesOfScreen(const std::string& label,
                                           const std::vector<std::string>& extraSymbols = {}) const;
    bool decoded(const std::string& name) const;  // decoded and kept (not only on its way)
    bool decoding() const;                         // a thread has something queued or under way
    // Queues these textures for decoding on the library's threads, in this order, and returns at once;
    // those decoded or on their way already are skipped, and what an earlier call queued and this one
    // does not name is not decoded any more. `threads` decoders at most (started when first needed).
    void prefetch(const std::vector<std::string>& names);
    void prefetch(const std::set<std::string>& names) { prefetch(std::vector<std::string>(names.begin(), names.end())); }
    // What a texture takes decoded (from its file's header when it is not decoded), 0 when unknown.
    size_t decodedBytes(const std::string& name) const;
    // Decodes these on the library's threads as well as this one, and returns when all are there.
    void load(const std::set<std::string>& names);
    // A texture decoded before the library was there (the first screen's, at start-up): made ready and
    // kept as if decoded here. Nothing happens for one already decoded or a null image.
    void adopt(const std::string& name, ImagePtr img);
    // How the textures came: decoded ahead on the threads, decoded by the caller when asked for (the
    // decode a prefetch should have saved), or waited for while a thread finished it.
    struct Counts {
        size_t ahead = 0, onDemand = 0, waited = 0;
    };
    Counts counts() const;
    unsigned threads = 3;
    // Run on the thread that decoded a texture, right after, before anything else can see it: a
    // platform makes what drawing it needs, and may take its pixels unless `keep` is true. Not run for
    // the textures in `notPrepared`; `keep` is true for those in `keepPixels` (what other images are
    // composed from). Both are set before any decoding starts.
    std::function<void(const ImagePtr&, bool keep)> prepare;
    std::set<std::string> notPrepared, keepPixels;

    // Behaviour of designed elements that do their work when they are created (the ad holders).
    std::map<std::string, std::function<void(DisplayObject&)>> onCreate;

private:
    struct Loader;
    ImagePtr decode(const std::string& name);
    void ready(const std::string& name, const ImagePtr& img);  // what a decoded texture needs, on its thread
    void decodeAndKeep(const std::string& name, std::unique_lock<std::mutex>& lk);
    void enqueue(const std::vector<std::string>& names, bool replace);
    const Manifest& m_;
    std::string dir_;
    std::map<std::string, ImagePtr> textures_;
    mutable std::map<std::string, std::set<std::string>> symbolTextures_;
    mutable std::map<std::string, size_t> sizes_;  // from the files' headers
    std::unique_ptr<Loader> loader_;
    Counts counts_;
};

// Length of a WAV file in seconds (0 when it cannot be read).
double wavSeconds(const std::string& path);

}  // namespace wob
