#pragma once
// The content library: display objects made of the manifest's symbols, from the baked textures,
// decoded once and shared, ahead of need on the worker pool.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/display.h"
#include "engine/manifest.h"

namespace wob {

// Makes display objects of symbols, textures decoded once and shared. Textures can be decoded ahead on
// the worker pool (prefetch), so that nothing waits for a decode when a screen is entered. Every
// member is called from one thread (the game's); only the decoding runs elsewhere.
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
    // Queues these textures for decoding on the worker pool, in this order, and returns at once; those
    // decoded or on their way already are skipped, and what an earlier call queued and this one does
    // not name is not decoded any more. kDecoders decode at once at most.
    void prefetch(const std::vector<std::string>& names);
    void prefetch(const std::set<std::string>& names) { prefetch(std::vector<std::string>(names.begin(), names.end())); }
    // What a texture takes decoded (from its file's header when it is not decoded), 0 when unknown.
    size_t decodedBytes(const std::string& name) const;
    // Decodes these on the pool as well as on this thread, and returns when all are there.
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
    static constexpr unsigned kDecoders = 3;
    // Run on the thread that decoded a texture, right after, before anything else can see it: a
    // platform makes what drawing it needs, and may take its pixels, unless the image is marked as a
    // source of composition (Image::composeSource), as those in `keepPixels` are (what other images
    // are composed from). Not run for the textures in `neverDrawn` (only ever cut into pieces). Both
    // are set before any decoding starts.
    std::function<void(const ImagePtr&)> onDecoded;
    std::set<std::string> neverDrawn, keepPixels;

    // Behaviour of designed elements that do their work when they are created (the ad holders).
    std::map<std::string, std::function<void(DisplayObject&)>> onCreate;

private:
    struct Loader;
    ImagePtr decode(const std::string& name);
    void ready(const std::string& name, const ImagePtr& img);  // what a decoded texture needs, on its thread
    void decodeAndKeep(const std::string& name, std::unique_lock<std::mutex>& lk);
    void enqueue(const std::vector<std::string>& names, bool replace);
    static void decodeQueued(Library* lib, Loader& L);
    const Manifest& m_;
    std::string dir_;
    std::map<std::string, ImagePtr> textures_;
    mutable std::map<std::string, std::set<std::string>> symbolTextures_;
    mutable std::map<std::string, size_t> sizes_;  // from the files' headers
    std::shared_ptr<Loader> loader_;
    Counts counts_;
};

}  // namespace wob
