/*
 * Turns JSON content files into one checked manifest, derives from it the root timeline and the
 * list of images to bake, and serves decoded textures and display objects. Parsing expands
 * numbered families, reads each fragment into the same Manifest, and checks names across files
 * once all fragments are in; the first problem ends it with a message. The Library then looks
 * symbols up in the manifest, finds their PNG by its baked name and keeps the images in one map.
 * Callers and worker threads share that map under the loader's mutex, which is released while a
 * picture decodes.
 */
#include "engine/content.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace wob {

using json = nlohmann::json;

namespace {

// No family of designed content is anywhere near this large; a bigger one is a broken manifest.
constexpr int kMaxFamily = 1000;

// Thrown by the reading and checking functions below and caught in parseManifest, which turns it
// into its error text. The functions that throw it are called from there alone, so it does not
// reach the callers of this code.
struct Failure {
    std::string msg;
};

// The search goes on behind the inserted text, so a replacement that itself holds `from` is not
// replaced again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// Replaces a placeholder ({N}, {K}) in every string of a JSON value, keys included.
json substitute(const json& j, const std::string& ph, int n) {
    std::string v = std::to_string(n);
    // The result stays a string: "{N}" becomes "3", not the number 3. A placeholder therefore
    // works in names, labels and paths, but in a field read by `num` or `integer` it ends as
    // "expected a number".
    if (j.is_string()) return replaceAll(j.get<std::string>(), ph, v);
    if (j.is_array()) {
        json out = json::array();
        for (auto& e : j) out.push_back(substitute(e, ph, n));
        return out;
    }
    if (j.is_object()) {
        json out = json::object();
        for (auto it = j.begin(); it != j.end(); ++it) out[replaceAll(it.key(), ph, v)] = substitute(it.value(), ph, n);
        return out;
    }
    // Numbers, booleans and null cannot hold a placeholder and are copied as they are.
    return j;
}

// Reads typed fields with messages that say where and what was expected.
struct Reader {
    // Put in front of each message, so that an error names the fragment it came from and not just
    // the place inside it.
    std::string file;
    // Being noreturn, it lets a function that returns a value end in a call to it, as easeNamed
    // does.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw Failure{file + ": " + where + ": " + what};
    }
    const json& obj(const json& j, const std::string& where) const {
        if (!j.is_object()) fail(where, "expected an object");
        return j;
    }
    // The default stands in for an absent key only. A key that is there with the wrong type is
    // refused even when it is optional, and an explicit null counts as there.
    double num(const json& j, const char* key, const std::string& where, double def, bool required = false) const {
        if (!j.contains(key)) {
            if (required) fail(where, std::string("missing \"") + key + "\" (a number)");
            return def;
        }
        if (!j[key].is_number()) fail(where + "." + key, "expected a number");
        return j[key].get<double>();
    }
    int integer(const json& j, const char* key, const std::string& where, int def, bool required = false) const {
        double d = num(j, key, where, def, required);
        if (d != std::floor(d)) fail(where + "." + key, "expected a whole number");
        // The range is checked only for a value that was really given, so that a default may lie
        // outside it: readChild passes 1 << 30 as the default of "to", meaning no end. For given
        // values the check keeps the cast to int below from overflowing.
        if (j.contains(key) && (d < -1e6 || d > 1e6))
            fail(where + "." + key, "expected a whole number between -1000000 and 1000000");
        return int(d);
    }
    std::string str(const json& j, const char* key, const std::string& where, const std::string& def = "",
                    bool required = false) const {
        if (!j.contains(key)) {
            if (required) fail(where, std::string("missing \"") + key + "\" (a string)");
            return def;
        }
        if (!j[key].is_string()) fail(where + "." + key, "expected a string");
        return j[key].get<std::string>();
    }
    bool boolean(const json& j, const char* key, const std::string& where, bool def) const {
        if (!j.contains(key)) return def;
        if (!j[key].is_boolean()) fail(where + "." + key, "expected true or false");
        return j[key].get<bool>();
    }
    // Both entries must be numbers and there must be exactly two; the size is tested before the
    // entries are touched.
    std::pair<double, double> pair(const json& j, const char* key, const std::string& where, std::pair<double, double> def) const {
        if (!j.contains(key)) return def;
        const json& v = j[key];
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            fail(where + "." + key, "expected [x, y]");
        return {v[0].get<double>(), v[1].get<double>()};
    }
};

Ease easeNamed(const Reader& r, const std::string& name, const std::string& where) {
    if (name == "linear") return Ease::Linear;
    if (name == "in") return Ease::QuadIn;
    if (name == "out") return Ease::QuadOut;
    if (name == "inout") return Ease::QuadInOut;
    r.fail(where, "unknown ease \"" + name + "\" (linear, in, out, inout)");
}

// Reads one placed child, either of a clip (`instance` false) or of a screen or global (`instance`
// true). Instances skip "from", "to" and "keys" without an error, because buildRootTimeline sets
// their frames from the screen they stand on.
ClipChildDef readChild(const Reader& r, const json& j, const std::string& where, bool instance) {
    r.obj(j, where);
    ClipChildDef c;
    c.symbol = r.str(j, "symbol", where, "", true);
    c.name = r.str(j, "name", where);
    c.x = r.num(j, "x", where, 0);
    c.y = r.num(j, "y", where, 0);
    // "scale" is the default for both axes and "sx" or "sy" overrides it for one: scale 2 with sx
    // 3 gives sx 3 and sy 2.
    double s = r.num(j, "scale", where, 1);
    c.sx = r.num(j, "sx", where, s);
    c.sy = r.num(j, "sy", where, s);
    c.rot = r.num(j, "rot", where, 0);
    c.alpha = r.num(j, "alpha", where, 1);
    c.visible = r.boolean(j, "visible", where, true);
    c.mouse = r.boolean(j, "mouse", where, true);
    c.frame = r.integer(j, "frame", where, 1);
    if (!instance) {
        c.from = r.integer(j, "from", where, 1);
        c.to = r.integer(j, "to", where, 1 << 30);
        if (j.contains("keys")) {
            if (!j["keys"].is_array()) r.fail(where + ".keys", "expected a list of keys");
            int i = 0;
            for (auto& k : j["keys"]) {
                std::string kw = where + ".keys[" + std::to_string(i++) + "]";
                r.obj(k, kw);
                KeyFrame kf;
                kf.f = r.integer(k, "f", kw, 1, true);
                // Keeps "not keyed here" apart from a keyed 0: an absent property stays nullopt
                // instead of getting a default value.
                auto opt = [&](const char* key) -> std::optional<double> {
                    if (!k.contains(key)) return std::nullopt;
                    return r.num(k, key, kw, 0);
                };
                kf.x = opt("x"); kf.y = opt("y"); kf.sx = opt("sx"); kf.sy = opt("sy");
                kf.rot = opt("rot"); kf.alpha = opt("alpha");
                // In a key the order is the other way round from the child itself: "scale" is read
                // last and replaces an "sx" or "sy" given beside it.
                if (k.contains("scale")) kf.sx = kf.sy = r.num(k, "scale", kw, 1);
                kf.ease = easeNamed(r, r.str(k, "ease", kw, "linear"), kw + ".ease");
                c.keys.push_back(kf);
            }
            // Keys may stand in the file in whatever order; from here on they are ascending by
            // frame.
            std::sort(c.keys.begin(), c.keys.end(), [](auto& a, auto& b) { return a.f < b.f; });
        }
    }
    return c;
}

// Expands `"each": [A, B]` instances.
std::vector<json> expandEach(const Reader& r, const json& list, const std::string& where) {
    // An entry with "each": [1, 3] becomes three entries with {K} replaced by 1, 2 and 3, both
    // ends included; entries without it are copied in place, so the order of the list is kept.
    // Callers number their error messages by the expanded list, not by the one in the file.
    if (!list.is_array()) r.fail(where, "expected a list");
    std::vector<json> out;
    int i = 0;
    for (auto& e : list) {
        std::string w = where + "[" + std::to_string(i++) + "]";
        if (e.is_object() && e.contains("each")) {
            auto& ea = e["each"];
            if (!ea.is_array() || ea.size() != 2 || !ea[0].is_number_integer() || !ea[1].is_number_integer())
                r.fail(w + ".each", "expected [first, last]");
            // Compared as doubles, so that the difference of two far apart integers cannot
            // overflow before the limit is applied. The limit counts both ends: [1, 1000] has a
            // difference of 999 and passes, [1, 1001] is refused.
            if (ea[1].get<double>() - ea[0].get<double>() >= kMaxFamily)
                r.fail(w + ".each", "more than " + std::to_string(kMaxFamily) + " instances");
            json base = e;
            // The copies must not carry "each" any more: they are finished instances, and
            // readChild has no use for it.
            base.erase("each");
            for (int k = ea[0].get<int>(); k <= ea[1].get<int>(); ++k) out.push_back(substitute(base, "{K}", k));
        } else {
            out.push_back(e);
        }
    }
    return out;
}

// Reads one symbol into `m.symbols`. It is built in a local and stored at the very end, so a
// definition that fails halfway leaves no entry. Names are shared by all fragments, and a second
// definition is refused with the file of the first.
void readSymbol(Manifest& m, const Reader& r, const std::string& name, const json& j) {
    std::string where = "symbols." + name;
    r.obj(j, where);
    if (m.symbols.count(name)) r.fail(where, "symbol defined twice (also in " + m.symbols[name].file + ")");
    SymbolDef s;
    s.name = name;
    s.file = r.file;
    std::string kind = r.str(j, "kind", where, "", true);
    if (kind == "bitmap") {
        s.kind = SymbolDef::Bitmap;
        s.bitmap.svg = r.str(j, "svg", where, "", true);
        auto reg = r.pair(j, "reg", where, {0, 0});
        s.bitmap.scale = r.num(j, "scale", where, 1);
        if (s.bitmap.scale <= 0) r.fail(where + ".scale", "expected a positive number");
        // Allowed above 0 up to and including 4. It is kept apart from "scale": the registration
        // point below is multiplied by the scale alone, and Library::create hands the resolution
        // to the Bitmap.
        s.bitmap.resolution = r.num(j, "resolution", where, 1);
        if (!(s.bitmap.resolution > 0 && s.bitmap.resolution <= 4))
            r.fail(where + ".resolution", "expected a number above 0, at most 4");
        if (j.contains("view")) {
            const json& v = j["view"];
            // The order of the tests matters: the four entries are known to be numbers before
            // their values are read. Width and height must be above 0 and at most 8192; x and y
            // may be negative.
            if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](auto& n) { return n.is_number(); }) ||
                !(v[2].get<double>() > 0 && v[3].get<double>() > 0 && v[2].get<double>() <= 8192 && v[3].get<double>() <= 8192))
                r.fail(where + ".view", "expected [x, y, width, height] with a positive width and height");
            s.bitmap.view = Rect{v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
        }
        // "reg" is written in the picture's unscaled units and stored scaled: reg [10, 20] with
        // scale 0.5 gives regX 5 and regY 10.
        s.bitmap.regX = reg.first * s.bitmap.scale;
        s.bitmap.regY = reg.second * s.bitmap.scale;
    } else if (kind == "clip") {
        s.kind = SymbolDef::Clip;
        // Held by a shared pointer, so the Clip objects that Library::create makes of this symbol
        // are all given the same definition.
        auto def = std::make_shared<ClipDef>();
        def->name = name;
        def->frames = r.integer(j, "frames", where, 1);
        if (def->frames < 1) r.fail(where + ".frames", "expected at least 1 frame");
        def->autoplay = r.boolean(j, "autoplay", where, false);
        if (j.contains("labels")) {
            if (!j["labels"].is_object()) r.fail(where + ".labels", "expected an object of label: frame");
            for (auto it = j["labels"].begin(); it != j["labels"].end(); ++it) {
                if (!it.value().is_number_integer()) r.fail(where + ".labels." + it.key(), "expected a frame number");
                def->labels[it.key()] = it.value().get<int>();
            }
        }
        if (j.contains("children")) {
            // Expanding comes before reading, so readChild sees plain children. In a symbol family
            // {N} has been replaced by then, which lets one child use both {N} and {K}.
            auto kids = expandEach(r, j["children"], where + ".children");
            for (size_t i = 0; i < kids.size(); ++i)
                def->children.push_back(readChild(r, kids[i], where + ".children[" + std::to_string(i) + "]", false));
        }
        s.clip = def;
    } else if (kind == "text") {
        s.kind = SymbolDef::Text;
        s.text = r.str(j, "text", where);
    } else if (kind == "box") {
        s.kind = SymbolDef::Box;
        s.box.w = r.num(j, "w", where, 0, true);
        s.box.h = r.num(j, "h", where, 0, true);
        auto reg = r.pair(j, "reg", where, {0, 0});
        s.box.regX = reg.first;
        s.box.regY = reg.second;
    } else {
        r.fail(where + ".kind", "expected \"bitmap\", \"clip\", \"text\" or \"box\", not \"" + kind + "\"");
    }
    m.symbols[name] = std::move(s);
}

// Runs `fn` for each member of a family (a key or label with {N} and from/to) or once.
template <class Fn>
void forFamily(const Reader& r, const json& j, const std::string& where, Fn fn) {
    if (j.is_object() && j.contains("from") && j.contains("to") &&
        (j.dump().find("{N}") != std::string::npos)) {
        // A family needs all three: "from", "to" and a {N} somewhere in its keys or strings.
        // Otherwise `fn` gets the value once, unchanged, with n = 0. From 1 to 3 it runs three
        // times, for 1, 2 and 3.
        int a = r.integer(j, "from", where, 1), b = r.integer(j, "to", where, 1);
        if (b < a) r.fail(where, "family ends before it begins");
        if (b - a >= kMaxFamily) r.fail(where, "family has more than " + std::to_string(kMaxFamily) + " members");
        for (int n = a; n <= b; ++n) {
            json e = substitute(j, "{N}", n);
            // The bounds belong to the family and not to its members, so they are gone before `fn`
            // sees the value.
            e.erase("from");
            e.erase("to");
            fn(e, n);
        }
    } else {
        fn(j, 0);
    }
}

// Adds what one file defines to the shared manifest. The root file goes through here too, before
// its includes. Symbols and screens may not repeat across files, globals add up in reading order,
// and a sound named again takes the later path. References are not checked here, since a later
// file may define them.
void readFragment(Manifest& m, const std::string& file, const json& doc) {
    Reader r{file};
    r.obj(doc, "top");
    if (doc.contains("symbols")) {
        const json& syms = doc["symbols"];
        r.obj(syms, "symbols");
        for (auto it = syms.begin(); it != syms.end(); ++it) {
            std::string key = it.key();
            json body = it.value();
            // In a symbol the placeholder stands in the key itself, and then "from" and "to" are
            // required. Without {N} in the key the body is read once, even if {N} stands somewhere
            // inside it.
            if (key.find("{N}") != std::string::npos) {
                r.obj(body, "symbols." + key);
                int a = r.integer(body, "from", "symbols." + key, 1, true), b = r.integer(body, "to", "symbols." + key, 1, true);
                if (b - a >= kMaxFamily) r.fail("symbols." + key, "family has more than " + std::to_string(kMaxFamily) + " members");
                body.erase("from");
                body.erase("to");
                for (int n = a; n <= b; ++n) readSymbol(m, r, replaceAll(key, "{N}", std::to_string(n)), substitute(body, "{N}", n));
            } else {
                readSymbol(m, r, key, body);
            }
        }
    }
    if (doc.contains("screens")) {
        if (!doc["screens"].is_array()) r.fail("screens", "expected a list of screens");
        int i = 0;
        for (auto& sj : doc["screens"]) {
            std::string where = "screens[" + std::to_string(i++) + "]";
            r.obj(sj, where);
            forFamily(r, sj, where, [&](const json& e, int) {
                ScreenDef s;
                s.label = r.str(e, "label", where, "", true);
                s.file = file;
                std::string w = where + "(" + s.label + ")";
                if (m.screens.count(s.label)) r.fail(w, "screen \"" + s.label + "\" defined twice");
                if (e.contains("instances")) {
                    auto list = expandEach(r, e["instances"], w + ".instances");
                    // Instance names must be unique within one screen, because validate finds
                    // instances by name. Unnamed ones may repeat. The check runs on the expanded
                    // list, so an "each" whose name lacks {K} is refused at its second copy.
                    std::set<std::string> names;
                    for (size_t k = 0; k < list.size(); ++k) {
                        auto c = readChild(r, list[k], w + ".instances[" + std::to_string(k) + "]", true);
                        if (!c.name.empty() && !names.insert(c.name).second)
                            r.fail(w + ".instances[" + std::to_string(k) + "]", "instance name \"" + c.name + "\" used twice");
                        s.instances.push_back(std::move(c));
                    }
                }
                m.screens[s.label] = std::move(s);
            });
        }
    }
    if (doc.contains("globals")) {
        if (!doc["globals"].is_array()) r.fail("globals", "expected a list");
        int i = 0;
        for (auto& gj : doc["globals"]) {
            std::string where = "globals[" + std::to_string(i++) + "]";
            GlobalDef g;
            // Read first because it also refuses an entry that is not an object; "first" and
            // "last" are then looked up in a known object.
            g.instance = readChild(r, gj, where, true);
            g.first = r.str(gj, "first", where, "", true);
            g.last = r.str(gj, "last", where, "", true);
            g.file = file;
            m.globals.push_back(std::move(g));
        }
    }
    if (doc.contains("sounds")) {
        r.obj(doc["sounds"], "sounds");
        for (auto it = doc["sounds"].begin(); it != doc["sounds"].end(); ++it) {
            if (!it.value().is_string()) r.fail("sounds." + it.key(), "expected the recipe's path");
            m.sounds[it.key()] = it.value().get<std::string>();
        }
    }
}

json parseJson(const std::string& file, const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // Syntax errors, and numbers too large to hold, are both refusals.
        throw Failure{file + ": not valid JSON: " + e.what()};
    }
}

// Runs after the last fragment, when all names are known. It makes sure that the symbols used by
// clips, screens, globals and the intro exist, and that timeline and screens name the same set of
// labels. buildRootTimeline relies on this: it looks up screens and labels without testing for
// them.
void checkReferences(const Manifest& m) {
    auto need = [&](const std::string& sym, const std::string& file, const std::string& where) {
        if (!m.symbols.count(sym)) throw Failure{file + ": " + where + ": unknown symbol \"" + sym + "\""};
    };
    for (auto& [n, s] : m.symbols)
        if (s.kind == SymbolDef::Clip)
            for (size_t i = 0; i < s.clip->children.size(); ++i) {
                need(s.clip->children[i].symbol, s.file, "symbols." + n + ".children[" + std::to_string(i) + "]");
                if (s.clip->children[i].symbol == n) throw Failure{s.file + ": symbols." + n + ": a clip cannot hold itself"};
            }
    for (auto& [l, s] : m.screens)
        for (size_t i = 0; i < s.instances.size(); ++i)
            need(s.instances[i].symbol, s.file, "screen " + l + ".instances[" + std::to_string(i) + "]");
    for (auto& g : m.globals) {
        need(g.instance.symbol, g.file, "global " + g.instance.name);
        // Both ends of a global's span must be on the timeline, since they are turned into frame
        // numbers there.
        for (auto* l : {&g.first, &g.last})
            if (std::find(m.timeline.begin(), m.timeline.end(), *l) == m.timeline.end())
                throw Failure{g.file + ": global " + g.instance.name + ": unknown screen \"" + *l + "\""};
    }
    for (auto& [l, s] : m.screens)
        if (std::find(m.timeline.begin(), m.timeline.end(), l) == m.timeline.end())
            throw Failure{s.file + ": screen \"" + l + "\" is not in the timeline"};
    for (auto& l : m.timeline)
        if (!m.screens.count(l)) throw Failure{"manifest: timeline: screen \"" + l + "\" has no content defined"};
    if (!m.introSymbol.empty()) need(m.introSymbol, "manifest", "intro");
}

}  // namespace

std::optional<Manifest> parseManifest(const std::map<std::string, std::string>& files, const std::string& root,
                                      std::string* error) {
    try {
        // Files come from the map and not from disk, so a manifest can be parsed from text held in
        // memory. The lookup hands out a reference into `files`, which outlives the parsing.
        auto text = [&](const std::string& f) -> const std::string& {
            auto it = files.find(f);
            if (it == files.end()) throw Failure{f + ": file not found"};
            return it->second;
        };
        json doc = parseJson(root, text(root));
        Reader r{root};
        r.obj(doc, "top");
        Manifest m;
        // The intro is optional, but once it is there both its symbol and a frame count of at
        // least 1 are required.
        if (doc.contains("intro")) {
            r.obj(doc["intro"], "intro");
            m.introSymbol = r.str(doc["intro"], "symbol", "intro", "", true);
            m.introFrames = r.integer(doc["intro"], "frames", "intro", 1, true);
            if (m.introFrames < 1) r.fail("intro.frames", "expected at least 1 frame");
        }
        if (!doc.contains("timeline") || !doc["timeline"].is_array()) r.fail("timeline", "expected a list of screen labels");
        int i = 0;
        for (auto& e : doc["timeline"]) {
            std::string where = "timeline[" + std::to_string(i++) + "]";
            if (e.is_string()) {
                m.timeline.push_back(e.get<std::string>());
                continue;
            }
            r.obj(e, where);
            // A timeline entry is a plain label or an object with a "label". As a family,
            // {"label": "L{N}", "from": 1, "to": 3} adds L1, L2 and L3 in that order.
            forFamily(r, e, where, [&](const json& x, int) { m.timeline.push_back(r.str(x, "label", where, "", true)); });
        }
        std::set<std::string> seen;
        // Tested after families are expanded, so a label made by a family also clashes with one
        // written out. Each label stands for one frame, so it can appear only once.
        for (auto& l : m.timeline)
            if (!seen.insert(l).second) r.fail("timeline", "screen \"" + l + "\" listed twice");
        readFragment(m, root, doc);
        if (doc.contains("include")) {
            if (!doc["include"].is_array()) r.fail("include", "expected a list of files");
            // Includes are followed from the root file only; an "include" inside an included
            // fragment is not looked at.
            for (auto& inc : doc["include"]) {
                if (!inc.is_string()) r.fail("include", "expected file names");
                std::string f = inc.get<std::string>();
                readFragment(m, f, parseJson(f, text(f)));
            }
        }
        checkReferences(m);
        return m;
    } catch (const Failure& f) {
        if (error) *error = f.msg;
        return std::nullopt;
    }
}

// Reads the whole file unchanged, binary mode keeping line ends as they are. False means it could
// not be opened; an empty file gives true and an empty text.
static bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::optional<Manifest> loadManifest(const std::string& rootPath, std::string* error) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0: the directory is then
    // empty and the name is the whole path. For "data/main.json" they are "data/" and "main.json".
    std::string dir = rootPath.substr(0, rootPath.find_last_of('/') + 1);
    std::string rootName = rootPath.substr(dir.size());
    std::map<std::string, std::string> files;
    std::string text;
    if (!readFile(rootPath, text)) {
        if (error) *error = rootPath + ": file not found";
        return std::nullopt;
    }
    files[rootName] = text;
    try {
        json doc = json::parse(text);
        if (doc.is_object() && doc.contains("include") && doc["include"].is_array())
            for (auto& inc : doc["include"])
                if (inc.is_string()) {
                    std::string t;
                    // An include that cannot be read is just left out of the map; parseManifest
                    // then reports it as not found. Names are kept as written in the manifest,
                    // since that is how they are looked up.
                    if (readFile(dir + inc.get<std::string>(), t)) files[inc.get<std::string>()] = t;
                }
    } catch (...) {
        // parseManifest reports it with its place
    }
    return parseManifest(files, rootName, error);
}

std::string bakedName(const std::string& svg, double pixelScale, const std::optional<Rect>& view) {
    std::string base = svg;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".svg") == 0) base.resize(base.size() - 4);
    base += "@" + std::to_string(int(std::lround(pixelScale * 100)));
    if (view)
        for (double v : {view->x, view->y, view->w, view->h}) base += "_" + std::to_string(int(std::lround(v)));
    return base + ".png";
}

std::string bakedName(const BitmapDef& b) { return bakedName(b.svg, b.pixelScale(), b.view); }

std::vector<BakeJob> bakeJobs(const Manifest& m) {
    std::vector<BakeJob> out;
    std::set<std::string> seen;
    for (auto& [n, s] : m.symbols) {
        if (s.kind != SymbolDef::Bitmap) continue;
        std::string name = bakedName(s.bitmap);
        // Symbols with the same source, scale and view share one image, so it is baked once; the
        // registration point plays no part in it.
        if (seen.insert(name).second) out.push_back({s.bitmap.svg, s.bitmap.pixelScale(), name, s.bitmap.view});
    }
    return out;
}

// Frames count from 1 and the intro comes first: with 10 intro frames the first screen is on frame
// 11. 0 means the label is not on the timeline. This must agree with the numbering in
// buildRootTimeline.
int screenFrame(const Manifest& m, const std::string& label) {
    for (size_t i = 0; i < m.timeline.size(); ++i)
        if (m.timeline[i] == label) return std::max(0, m.introFrames) + int(i) + 1;
    return 0;
}

// Builds the clip that plays the whole program: the intro's frames, then one frame per screen,
// labelled with it. Needs a manifest that passed checkReferences. Children are added as intro,
// then screens, then globals.
std::shared_ptr<ClipDef> buildRootTimeline(const Manifest& m) {
    auto def = std::make_shared<ClipDef>();
    def->name = "root";
    int intro = std::max(0, m.introFrames);
    def->frames = intro + int(m.timeline.size());
    if (!m.introSymbol.empty() && intro > 0) {
        ClipChildDef c;
        c.symbol = m.introSymbol;
        c.name = "intro";
        c.from = 1;
        c.to = intro;
        c.mouse = false;
        def->children.push_back(c);
    }
    for (size_t i = 0; i < m.timeline.size(); ++i) {
        int f = intro + int(i) + 1;
        def->labels[m.timeline[i]] = f;
        // Copied on purpose: the manifest's own instance stays as it was, while the copy is bound
        // to the screen's single frame.
        for (auto c : m.screens.at(m.timeline[i]).instances) {
            c.from = c.to = f;
            def->children.push_back(c);
        }
    }
    for (auto& g : m.globals) {
        ClipChildDef c = g.instance;
        // A global spans from its first screen's frame to its last one's, both included. The
        // labels were all set in the loop above, so this loop has to come after it.
        c.from = def->labels[g.first];
        c.to = def->labels[g.last];
        def->children.push_back(c);
    }
    return def;
}

// Checks a manifest against a list of requirements and collects all problems instead of stopping
// at the first; an empty result means that all are met. A requirement with a sound is about that
// sound alone, and its other fields are not looked at.
std::vector<std::string> validate(const Manifest& m, const std::vector<Requirement>& reqs) {
    std::vector<std::string> errs;
    // Finds a global by instance name if the screen lies within its span, compared by position in
    // the timeline, ends included.
    auto globalOn = [&](const std::string& screen, const std::string& inst) -> const ClipChildDef* {
        auto pos = [&](const std::string& l) { return std::find(m.timeline.begin(), m.timeline.end(), l) - m.timeline.begin(); };
        for (auto& g : m.globals)
            if (g.instance.name == inst && pos(g.first) <= pos(screen) && pos(screen) <= pos(g.last)) return &g.instance;
        return nullptr;
    };
    for (auto& r : reqs) {
        if (!r.sound.empty()) {
            if (!m.sounds.count(r.sound)) errs.push_back("sound \"" + r.sound + "\" is missing");
            continue;
        }
        std::string sym = r.symbol;
        if (!r.screen.empty()) {
            const ScreenDef* s = m.screen(r.screen);
            if (!s) {
                errs.push_back("screen \"" + r.screen + "\" is missing");
                continue;
            }
            const ClipChildDef* found = nullptr;
            for (auto& c : s->instances)
                if (c.name == r.instance) found = &c;
            // The screen's own instance goes before a global of the same name.
            if (!found) found = globalOn(r.screen, r.instance);
            if (!found) {
                errs.push_back("screen \"" + r.screen + "\": instance \"" + r.instance + "\" is missing");
                continue;
            }
            // Beside a screen, `symbol` may name the exact symbol or just a kind: "clip", "text",
            // "box", "bitmap" or "any". An exact match needs no kind test; anything else that is
            // not the instance's kind is an error.
            if (!r.symbol.empty() && r.symbol != found->symbol) {
                const SymbolDef* d = m.symbol(found->symbol);
                bool kindOk = d && ((r.symbol == "clip" && d->kind == SymbolDef::Clip) ||
                                    (r.symbol == "text" && d->kind == SymbolDef::Text) ||
                                    (r.symbol == "box" && d->kind == SymbolDef::Box) ||
                                    (r.symbol == "bitmap" && d->kind == SymbolDef::Bitmap) || r.symbol == "any");
                if (!kindOk) {
                    errs.push_back("screen \"" + r.screen + "\": instance \"" + r.instance + "\" must be a " + r.symbol);
                    continue;
                }
            }
            // From here on the symbol really placed is checked, not the one asked for, so that the
            // frame count below is taken from it.
            sym = found->symbol;
        }
        if (sym.empty()) continue;
        const SymbolDef* d = m.symbol(sym);
        if (!d) {
            errs.push_back("symbol \"" + sym + "\" is missing" + (r.screen.empty() ? "" : " (screen \"" + r.screen + "\")"));
            continue;
        }
        // Only a clip has frames, so a frame count asked of another kind is an error, even a count
        // of 1.
        if (r.minFrames > 0 && (d->kind != SymbolDef::Clip || d->clip->frames < r.minFrames))
            errs.push_back("symbol \"" + sym + "\" needs " + std::to_string(r.minFrames) + " frames" +
                           (r.screen.empty() ? "" : " (screen \"" + r.screen + "\", instance \"" + r.instance + "\")"));
    }
    return errs;
}

// ---- Library ----

struct Library::Loader {
    mutable std::mutex mu;  // guards the library's textures, errors and counts, and all below
    std::condition_variable work, done;
    std::deque<std::string> queue;  // waiting for a thread
    std::set<std::string> busy;     // being decoded by a thread
    std::vector<std::thread> pool;
    // Set once, by the destructor. Worker threads leave when they see it, and enqueue takes no
    // more names.
    bool stop = false;
};

Library::Library(const Manifest& m, std::string contentDir)
    : m_(m), dir_(std::move(contentDir)), loader_(std::make_unique<Loader>()) {}

Library::~Library() {
    {
        std::lock_guard lk(loader_->mu);
        loader_->stop = true;
        // What still waits is dropped, but a decode under way is finished: its thread needs the
        // mutex once more to store the image. That is why the lock is released before the joins,
        // which would otherwise wait forever.
        loader_->queue.clear();
    }
    loader_->work.notify_all();
    for (auto& t : loader_->pool) t.join();
}

// Never gives null: a picture that fails to load is noted in `errors` and replaced by a 2 by 2
// image, so waiting for a name comes to an end. Must be called without the loader's lock, which it
// takes itself to add the error.
ImagePtr Library::decode(const std::string& name) {
    std::string why;
    ImagePtr img = loadPng(dir_ + "/" + name, &why);
    if (!img) {
        {
            std::lock_guard lk(loader_->mu);
            errors.push_back(why);
        }
        img = std::make_shared<Image>(2, 2);  // draws nothing, never crashes
    }
    ready(name, img);
    return img;
}

// Runs before the image is put into the map, so other threads do not find it there until it is
// prepared. The pixels are marked to be kept before `prepare` is called, which is also told so.
void Library::ready(const std::string& name, const ImagePtr& img) {
    const bool keep = keepPixels.count(name) > 0;
    if (keep) img->keepPixelsForComposing();  // whoever draws it leaves its pixels
    if (prepare && !notPrepared.count(name)) prepare(img, keep);
}

// Takes in an image made elsewhere. If the name was stored while this one was being prepared, the
// stored image stays and this one is dropped, without being counted. Waiters are woken, as one may
// be waiting for this name.
void Library::adopt(const std::string& name, ImagePtr img) {
    if (!img || decoded(name)) return;
    ready(name, img);
    Loader& L = *loader_;
    std::lock_guard lk(L.mu);
    if (textures_.emplace(name, std::move(img)).second) ++counts_.ahead;
    L.done.notify_all();
}

// Returns the image from the map, waits if a thread is decoding it, or else decodes it on the
// calling thread.
ImagePtr Library::texture(const BitmapDef& b, std::string* error) {
    std::string name = bakedName(b);
    Loader& L = *loader_;
    std::unique_lock lk(L.mu);
    bool waited = false;
    for (;;) {
        if (auto it = textures_.find(name); it != textures_.end()) {
            if (error && it->second->w == 2 && it->second->h == 2 && !errors.empty()) *error = errors.back();
            return it->second;
        }
        if (!L.busy.count(name)) break;
        // Counted once per call: `done` wakes all waiters for whichever image is ready, so the
        // loop may go round several times before this one is there.
        if (!waited) ++counts_.waited;
        waited = true;
        L.done.wait(lk);
    }
    // Not there and no thread on it: decoded here, and taken off the queue if it waited there.
    if (auto q = std::find(L.queue.begin(), L.queue.end(), name); q != L.queue.end()) L.queue.erase(q);
    ++counts_.onDemand;
    // Remembers the length of the error list, so that after the decode a longer list shows that
    // something failed meanwhile.
    size_t errs = errors.size();
    lk.unlock();
    ImagePtr img = decode(name);
    lk.lock();
    if (error && errors.size() > errs) *error = errors.back();
    // If another thread stored the name during the decode, emplace leaves that image in place, and
    // it is the one returned.
    return textures_.emplace(name, img).first->second;
}

void Library::preload() {
    std::set<std::string> all;
    for (auto& [n, s] : m_.symbols)
        if (s.kind == SymbolDef::Bitmap) all.insert(bakedName(s.bitmap));
    load(all);
}

size_t Library::releaseUnused() { return releaseUnusedExcept({}); }

size_t Library::releaseUnusedExcept(const std::set<std::string>& keep) {
    std::lock_guard lk(loader_->mu);
    size_t n = 0;
    for (auto it = textures_.begin(); it != textures_.end();) {
        // A use count of 1 means that the map is the sole owner and nothing draws from the image.
        // The lock keeps others from taking it out of the map between the test and the erase.
        // Names in `keep` stay even when unused.
        if (it->second.use_count() == 1 && !keep.count(it->first)) {
            n += it->second->bytes();
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    return n;
}

size_t Library::textureBytes() const {
    std::lock_guard lk(loader_->mu);
    size_t n = 0;
    for (auto& [k, t] : textures_) n += t->bytes();
    return n;
}

size_t Library::textureCount() const {
    std::lock_guard lk(loader_->mu);
    return textures_.size();
}

bool Library::decoded(const std::string& name) const {
    std::lock_guard lk(loader_->mu);
    return textures_.count(name) > 0;
}

bool Library::decoding() const {
    std::lock_guard lk(loader_->mu);
    // True while names wait or worker decodes run. Both are needed, as a name leaves the queue
    // before its image is stored.
    return !loader_->queue.empty() || !loader_->busy.empty();
}

Library::Counts Library::counts() const {
    std::lock_guard lk(loader_->mu);
    return counts_;
}

std::set<std::string> Library::texturesOf(const std::string& symbol) const {
    // Remembered per symbol, so a screen change need not walk the tree again. This holds as long
    // as the manifest does not change.
    if (auto it = symbolTextures_.find(symbol); it != symbolTextures_.end()) return it->second;
    std::set<std::string> out;
    std::set<std::string> seen;
    std::vector<std::string> todo{symbol};
    while (!todo.empty()) {
        std::string n = todo.back();
        todo.pop_back();
        // A symbol can be reached through several clips; each is visited once, which also ends the
        // walk should clips hold each other in a ring.
        if (!seen.insert(n).second) continue;
        const SymbolDef* s = m_.symbol(n);
        if (!s) continue;
        if (s->kind == SymbolDef::Bitmap) out.insert(bakedName(s->bitmap));
        if (s->kind == SymbolDef::Clip)
            for (auto& c : s->clip->children) todo.push_back(c.symbol);
    }
    symbolTextures_[symbol] = out;
    return out;
}

std::set<std::string> Library::texturesOfScreen(const std::string& label,
                                                const std::vector<std::string>& extraSymbols) const {
    std::set<std::string> out;
    auto add = [&](const std::string& sym) {
        auto t = texturesOf(sym);
        out.insert(t.begin(), t.end());
    };
    // The intro is no screen in the manifest, so its label is handled by itself; globals are not
    // added to it.
    if (label == "intro") {
        if (!m_.introSymbol.empty()) add(m_.introSymbol);
    } else if (const ScreenDef* s = m_.screen(label)) {
        for (auto& c : s->instances) add(c.symbol);
        auto pos = [&](const std::string& l) { return std::find(m_.timeline.begin(), m_.timeline.end(), l) - m_.timeline.begin(); };
        const auto at = pos(label);
        // Globals whose span takes in this screen are drawn on it too, so their textures belong to
        // the set.
        for (auto& g : m_.globals)
            if (pos(g.first) <= at && at <= pos(g.last)) add(g.instance.symbol);
    }
    for (auto& sym : extraSymbols) add(sym);
    return out;
}

// Replaces the queue: names from an earlier prefetch that are not asked for again are dropped if
// no thread has taken them yet.
void Library::prefetch(const std::vector<std::string>& names) { enqueue(names, true); }

// Four bytes a pixel: 640 by 480 gives 1228800. Known from the image if it is in the map,
// otherwise from the file's header without decoding it. A file that cannot be read or does not
// look like a PNG gives 0, and that is remembered too. Takes the loader's lock, so it must be
// called without it.
size_t Library::decodedBytes(const std::string& name) const {
    {
        std::lock_guard lk(loader_->mu);
        if (auto it = textures_.find(name); it != textures_.end()) return size_t(it->second->w) * size_t(it->second->h) * 4;
    }
    if (auto it = sizes_.find(name); it != sizes_.end()) return it->second;
    // A PNG's width and height stand at bytes 16 to 23, in its header chunk.
    size_t bytes = 0;
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    unsigned char h[24];
    if (in.read(reinterpret_cast<char*>(h), 24) && h[12] == 'I' && h[13] == 'H' && h[14] == 'D' && h[15] == 'R') {
        // PNG numbers are big-endian: the bytes 0, 0, 2, 128 make 2 * 256 + 128 = 640.
        auto be = [&](int o) { return size_t(h[o]) << 24 | size_t(h[o + 1]) << 16 | size_t(h[o + 2]) << 8 | size_t(h[o + 3]); };
        bytes = be(16) * be(20) * 4;
    }
    sizes_[name] = bytes;
    return bytes;
}

// The new names go to the front, in their order and without repeats, stored and busy ones left
// out. With [a, b] queued, asking for [c, a] gives [c, a] if `replace` is set and [c, a, b] if
// not.
void Library::enqueue(const std::vector<std::string>& names, bool replace) {
    Loader& L = *loader_;
    {
        std::lock_guard lk(L.mu);
        if (L.stop) return;
        // What is still queued from an earlier prefetch and not wanted now is not worth decoding any more.
        const std::set<std::string> named(names.begin(), names.end());
        std::deque<std::string> q;
        for (auto& n : names)
            if (!textures_.count(n) && !L.busy.count(n) && std::find(q.begin(), q.end(), n) == q.end()) q.push_back(n);
        if (!replace)
            for (auto& n : L.queue)
                if (!named.count(n)) q.push_back(n);
        L.queue = std::move(q);
        if (L.queue.empty()) return;
        // Threads are started when there is first something to do, at least one, and stay until
        // the destructor. They begin by taking the mutex held here, so they cannot see a half-made
        // queue.
        while (L.pool.size() < std::max(1u, threads)) {
            L.pool.emplace_back([this] {
                Loader& W = *loader_;
                std::unique_lock lk(W.mu);
                for (;;) {
                    W.work.wait(lk, [&] { return W.stop || !W.queue.empty(); });
                    if (W.stop) return;
                    std::string name = W.queue.front();
                    W.queue.pop_front();
                    // Looked at again because the name may have been stored or taken by a load, a
                    // texture call or an adopt since it was queued.
                    if (textures_.count(name) || W.busy.count(name)) continue;
                    decodeAndKeep(name, lk);
                }
            });
        }
    }
    L.work.notify_all();
}

// Returns when all the names are in the map, failed ones included, since decode gives an image for
// those as well.
void Library::load(const std::set<std::string>& names) {
    std::set<std::string> wanted;
    {
        std::lock_guard lk(loader_->mu);
        for (auto& n : names)
            if (!textures_.count(n)) wanted.insert(n);
    }
    if (wanted.empty()) return;
    // The largest first: the last to finish is then a small one.
    std::vector<std::string> order(wanted.begin(), wanted.end());
    // decodedBytes takes the lock, so the sorting has to stand between the two locked parts. Names
    // of unknown size count as 0 and come last; equal sizes keep the set's order.
    std::stable_sort(order.begin(), order.end(), [&](auto& a, auto& b) { return decodedBytes(a) > decodedBytes(b); });
    // A single image is decoded right here; waking threads for it would gain nothing. Names queued
    // earlier stay behind the new ones.
    if (wanted.size() > 1) enqueue(order, false);
    // This thread helps: whatever no thread has taken yet it decodes itself, then waits for the rest.
    Loader& L = *loader_;
    std::unique_lock lk(L.mu);
    for (;;) {
        std::string mine;
        bool pending = false;
        for (auto& n : order) {
            if (textures_.count(n)) continue;
            if (L.busy.count(n)) {
                pending = true;
                continue;
            }
            mine = n;
            break;
        }
        // Nothing left to take: either all names are stored and the loop ends, or others are still
        // being decoded and it waits. After a wake-up the whole list is looked through again.
        if (mine.empty()) {
            if (!pending) break;
            L.done.wait(lk);
            continue;
        }
        // Taken off the queue while the lock is held, so that no worker picks it up as well.
        if (auto q = std::find(L.queue.begin(), L.queue.end(), mine); q != L.queue.end()) L.queue.erase(q);
        decodeAndKeep(mine, lk);
    }
}

// With the loader's lock held in `lk`: decodes `name` without it (others see it busy meanwhile), then
// keeps it and tells whoever waits.
void Library::decodeAndKeep(const std::string& name, std::unique_lock<std::mutex>& lk) {
    Loader& L = *loader_;
    L.busy.insert(name);
    lk.unlock();
    ImagePtr img = decode(name);
    lk.lock();
    // Storing the image and clearing the busy mark happen under one lock. A waiter thus finds the
    // name either busy or stored, and does not start to decode it a second time.
    textures_.emplace(name, std::move(img));
    L.busy.erase(name);
    ++counts_.ahead;
    L.done.notify_all();
}

// Gives null for an unknown symbol. For a bitmap it may block, since texture waits for or decodes
// the picture.
ObjPtr Library::create(const std::string& symbol) {
    const SymbolDef* s = m_.symbol(symbol);
    if (!s) return nullptr;
    ObjPtr obj;
    switch (s->kind) {
        case SymbolDef::Bitmap: {
            ImagePtr img = texture(s->bitmap);
            obj = std::make_shared<Bitmap>(img, s->bitmap.regX, s->bitmap.regY, kContentScale * s->bitmap.resolution);
            break;
        }
        case SymbolDef::Clip: {
            auto c = std::make_shared<Clip>(s->clip, this);
            c->setSymbol(symbol);
            c->init();
            obj = c;
            break;
        }
        case SymbolDef::Text: {
            auto t = std::make_shared<TextField>();
            t->setText(s->text);
            obj = t;
            break;
        }
        case SymbolDef::Box:
            // The box is placed so that its registration point falls on the object's origin: width
            // 20 with regX 5 reaches from -5 to 15.
            obj = std::make_shared<Box>(Rect{-s->box.regX, -s->box.regY, s->box.w, s->box.h});
            break;
    }
    obj->setSymbol(symbol);
    // Called last, with the object built and its symbol set, so the hook may change what was set
    // up above.
    if (auto it = onCreate.find(symbol); it != onCreate.end() && it->second) it->second(*obj);
    return obj;
}

// Gives the length of a WAV file in seconds: bytes of sound divided by bytes per second, so 176400
// bytes at 88200 a second are 2. A file that cannot be read, is too short or lacks the RIFF mark
// gives 0, as does one whose "data" chunk comes before a byte rate is known.
double wavSeconds(const std::string& path) {
    std::string data;
    if (!readFile(path, data) || data.size() < 44 || data.compare(0, 4, "RIFF") != 0) return 0;
    auto u32 = [&](size_t o) { return uint32_t(uint8_t(data[o])) | uint32_t(uint8_t(data[o + 1])) << 8 |
                                      uint32_t(uint8_t(data[o + 2])) << 16 | uint32_t(uint8_t(data[o + 3])) << 24; };
    uint32_t byteRate = 0;
    // The chunks begin after the 12 bytes of the RIFF header. Each has a 4 byte name and a 4 byte
    // length before its contents, and the byte rate stands 8 bytes into those of "fmt ", hence p +
    // 16.
    for (size_t p = 12; p + 8 <= data.size();) {
        uint32_t len = u32(p + 4);
        if (data.compare(p, 4, "fmt ") == 0 && p + 16 <= data.size()) byteRate = u32(p + 16);
        // The stated length is cut to what the file really holds, so a file that was cut short
        // gives the time of the sound in it.
        if (data.compare(p, 4, "data") == 0) return byteRate ? double(std::min<size_t>(len, data.size() - p - 8)) / byteRate : 0;
        // Chunks start at even offsets: one of odd length is followed by a filler byte that its
        // length leaves out, so length 5 moves on by 14.
        p += 8 + len + (len & 1);
    }
    return 0;
}

}  // namespace wob
