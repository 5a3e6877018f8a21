/*
 * Checks the content on two separate levels and reports each fault as text instead of stopping at
 * the first. One pass resolves the names in the requirements against the manifest in memory and
 * touches no file. The other lists the picture and sound files the manifest calls for, examines
 * them in parallel by their first and last bytes, and gathers the messages in list order. The file
 * checks share one bounded reader and return an empty string for a file that passes, so a
 * non-empty string is the fault itself.
 */
#include "engine/validate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

#include "engine/image.h"
#include "engine/parallel.h"
#include "engine/read_file.h"

namespace wob {

// A requirement adds at most one message: each failed step moves on to the next requirement, since
// later steps rely on what earlier ones found.
std::vector<std::string> validate(const Manifest& m, const std::vector<Requirement>& reqs) {
    std::vector<std::string> errs;
    // A global instance counts as present on a screen when the screen's timeline position lies
    // between its first and last, both included: with first at 1 and last at 3, screens 1, 2 and 3
    // have it. A label absent from the timeline gets the position just past the end.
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
        // For a screen requirement this is replaced below by the symbol the instance really uses,
        // so the frame count is tested on that one.
        std::string sym = r.symbol;
        if (!r.screen.empty()) {
            const ScreenDef* s = m.screen(r.screen);
            if (!s) {
                errs.push_back("screen \"" + r.screen + "\" is missing");
                continue;
            }
            const ClipChildDef* found = nullptr;
            // The loop runs to the end, so among instances of the same name the last counts.
            // Globals are consulted only when the screen has none of its own.
            for (auto& c : s->instances)
                if (c.name == r.instance) found = &c;
            if (!found) found = globalOn(r.screen, r.instance);
            if (!found) {
                errs.push_back("screen \"" + r.screen + "\": instance \"" + r.instance + "\" is missing");
                continue;
            }
            // The required symbol may be an exact name or a kind word: "text" accepts an instance
            // of any Text symbol. Even "any" needs the instance's symbol to exist in the manifest.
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
            sym = found->symbol;
        }
        if (sym.empty()) continue;
        const SymbolDef* d = m.symbol(sym);
        if (!d) {
            errs.push_back("symbol \"" + sym + "\" is missing" + (r.screen.empty() ? "" : " (screen \"" + r.screen + "\")"));
            continue;
        }
        // The kind is tested first because the clip data is read only for a Clip; another kind
        // fails any positive frame count.
        if (r.minFrames > 0 && (d->kind != SymbolDef::Clip || d->clip->frames < r.minFrames))
            errs.push_back("symbol \"" + sym + "\" needs " + std::to_string(r.minFrames) + " frames" +
                           (r.screen.empty() ? "" : " (screen \"" + r.screen + "\", instance \"" + r.instance + "\")"));
    }
    return errs;
}

std::string soundFileName(const std::string& sound) { return "sounds/" + sound + ".wav"; }

namespace {

// Each byte goes through uint8_t so that values from 0x80 up are not sign-extended into the higher
// bits. The caller makes sure four bytes exist at the offset.
uint32_t bigEndian(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}
uint32_t littleEndian(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t littleEndian16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// A file's first `head` bytes and its last `tail`, and its size; what is wrong when it is not a plain
// file, cannot be read, is empty or is larger than any content file.
std::string fileEnds(const std::string& path, size_t head, size_t tail, std::string& first, std::string& last,
                     uint64_t& size) {
    struct stat st{};
    std::string why;
    const int fd = openPlainFile(path, st, why);
    if (fd < 0) return why;
    FileCloser closer{fd};
    size = uint64_t(st.st_size);
    auto at = [&](std::string& out, uint64_t from, size_t n) {
        // The length is clamped to what the file holds from that offset: 4096 bytes asked of a
        // 100-byte file give 100. Callers must therefore check the string's size before indexing.
        out.assign(size_t(std::min<uint64_t>(n, size - std::min(size, from))), '\0');
        size_t got = 0;
        // pread may deliver fewer bytes than asked or be interrupted, so it is repeated until the
        // range is full. Zero means the file ended before the size taken at opening.
        while (got < out.size()) {
            const ssize_t r = ::pread(fd, out.data() + got, out.size() - got, off_t(from + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                why = r < 0 ? std::strerror(errno) : "cut short";
                return false;
            }
            got += size_t(r);
        }
        return true;
    };
    // An empty file passes this step with two empty strings and is named below; an oversized one
    // costs no more than its two ends.
    if (!at(first, 0, head) || !at(last, size - std::min<uint64_t>(size, tail), tail)) return why;
    if (size == 0) return "empty";
    if (size > kContentFileLimit) return "larger than " + sizeText(kContentFileLimit);
    return "";
}

// A baked PNG: its signature, a header chunk of a picture of a size the game draws, and the end chunk
// last (a file cut short has none).
std::string pictureFault(const std::string& path) {
    std::string head, tail;
    uint64_t size = 0;
    // 33 bytes are the 8-byte signature plus the header chunk (4 length, 4 type, 13 data, 4
    // checksum); 12 are an end chunk without data.
    if (auto fault = fileEnds(path, 33, 12, head, tail, size); !fault.empty()) return fault;
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (head.size() < 8 || head.compare(0, 8, kSignature, 8) != 0) return "not a PNG picture";
    if (head.size() < 33 || bigEndian(head, 8) != 13 || head.compare(12, 4, "IHDR") != 0) return "not a PNG picture (no header)";
    const uint32_t w = bigEndian(head, 16), h = bigEndian(head, 20);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return "a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    static const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    // The length 12 is given explicitly because the expected bytes start with zeros, which would
    // end a C string at once. The minimum size keeps the header and the end from overlapping.
    if (size < 33 + 12 + 12 || tail.compare(0, 12, kEnd, 12) != 0) return "cut short (no end)";
    return "";
}

// A baked sound: a RIFF file of its stated length, holding PCM samples in a format a mixer plays and a
// data chunk that is all there.
std::string soundFault(const std::string& path) {
    std::string head, tail;
    uint64_t size = 0;
    if (auto fault = fileEnds(path, 4096, 0, head, tail, size); !fault.empty()) return fault;
    if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) return "not a WAV sound";
    // The RIFF length leaves out its own first 8 bytes: a 1044-byte file states 1036. Bytes after
    // the stated end are accepted.
    if (uint64_t(littleEndian(head, 4)) + 8 > size) return "cut short";
    bool format = false;
    uint16_t blockAlign = 0;
    // Walks the chunks whose headers lie within the bytes read, skipping unknown ones, until the
    // data chunk settles the result.
    for (size_t p = 12; p + 8 <= head.size();) {
        const uint32_t len = littleEndian(head, p + 4);
        if (head.compare(p, 4, "fmt ") == 0) {
            if (len < 16 || p + 8 + 16 > head.size()) return "a broken format chunk";
            const uint16_t kind = littleEndian16(head, p + 8), channels = littleEndian16(head, p + 10),
                           bits = littleEndian16(head, p + 22);
            const uint32_t rate = littleEndian(head, p + 12);
            blockAlign = littleEndian16(head, p + 20);
            // Two channels of 16 bits must give a block of 4 bytes. An accepted format thus never
            // leaves blockAlign at zero, which the remainder below depends on.
            if (kind != 1 || channels < 1 || channels > 2 || rate < 8000 || rate > 192000 || (bits != 8 && bits != 16) ||
                blockAlign != channels * bits / 8)
                return "not plain PCM sound of 1 or 2 channels, 8 or 16 bits";
            format = true;
        } else if (head.compare(p, 4, "data") == 0) {
            if (!format) return "sound data before its format";
            // Summed in 64 bits, so a huge stated length cannot wrap around and pass.
            if (uint64_t(p) + 8 + len > size) return "cut short";
            if (len == 0 || len % blockAlign != 0) return "no whole samples";
            return "";
        }
        // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 +
        // 1 = 26.
        p += 8 + size_t(len) + (len & 1);
    }
    return format ? "no sound data" : "no format chunk";
}

}  // namespace

std::string contentFaultsLine(const std::vector<std::string>& faults) {
    if (faults.empty()) return "";
    std::string line = "content: " + faults.front();
    // Three faults give the first one and "and 2 more".
    if (faults.size() > 1) line += " (and " + std::to_string(faults.size() - 1) + " more; --validate lists them)";
    return line;
}

std::vector<std::string> checkContentFiles(const Manifest& m, const std::string& dir, bool decode) {
    struct File {
        std::string name;
        bool picture;
        std::string fault;
    };
    std::vector<File> files;
    for (auto& job : bakeJobs(m)) files.push_back({job.out, true, ""});
    for (auto& [name, recipe] : m.sounds) files.push_back({soundFileName(name), false, ""});
    // Each call writes only its own entry and the list no longer grows, so no lock is needed.
    parallelFor(files.size(), workThreads(), [&](size_t i) {
        File& f = files[i];
        const std::string path = dir + "/" + f.name;
        f.fault = f.picture ? pictureFault(path) : soundFault(path);
        // Full decoding is spent only on pictures that passed the quick check.
        if (f.fault.empty() && f.picture && decode) {
            std::string why;
            // Drops as many characters as the path plus two, since the file's relative name is put
            // in front below; the minimum keeps substr from throwing on a shorter message.
            if (!loadPng(path, &why)) f.fault = why.substr(std::min(why.size(), path.size() + 2));
        }
    });
    std::vector<std::string> out;
    for (auto& f : files)
        if (!f.fault.empty()) out.push_back(f.name + ": " + f.fault);
    return out;
}

}  // namespace wob
