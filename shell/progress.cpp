#include "shell/progress.h"

#include <cctype>
#include <limits>

namespace wob {

int32_t ProgressStore::parse(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        // A number that does not fit a 32-bit signed value loads as 0 rather than as a wrapped one.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return 0;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return 0;
    return int32_t(v);
}

std::string ProgressStore::decodeUtf8(const std::string& b) {
    std::string out;
    out.reserve(b.size());
    const char* repl = "\xEF\xBF\xBD";
    size_t i = 0;
    while (i < b.size()) {
        unsigned char c = static_cast<unsigned char>(b[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + size_t(len) <= b.size();
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(b[i + size_t(k)]);
            if ((cc >> 6) != 2) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(b, i, size_t(len));
            i += size_t(len);
        } else {
            out += repl;
            ++i;
        }
    }
    return out;
}

void ProgressStore::setMirror(int n, std::string t) {
    mirrors_[size_t(n)] = std::move(t);
    if (onMirror) onMirror(n, mirrors_[size_t(n)]);
}

void ProgressStore::createIfMissing(int n) {
    std::string f = fileName(n);
    if (storage_.exists(f)) {
        log_.debug("data p" + std::to_string(n) + " sudah ada");
        return;
    }
    // A fresh slot holds what an empty or missing one reads as: nothing is lost if a power cut takes it.
    auto r = storage_.createDefault(f, kCreatedText);
    if (!r.ok) log_.debug(f + ": cannot create: " + r.error);
}

void ProgressStore::loadSlot(int n) {
    if (completed_[size_t(n)]) {
        // Done in this run: it stays so, and a save that did not go through is tried again.
        if (unsaved_[size_t(n)]) saveSlot(n);
        values_[size_t(n)] = kCompleted;
        setMirror(n, kCompletedText);
        return;
    }
    std::string f = fileName(n), why;
    auto bytes = storage_.read(f, &why);
    if (!bytes) {
        // The game plays on: an unreadable slot counts as not completed.
        log_.debug(f + ": cannot read: " + why);
        values_[size_t(n)] = 0;
        return;
    }
    setMirror(n, decodeUtf8(*bytes));
    values_[size_t(n)] = parse(mirrors_[size_t(n)]);
}

void ProgressStore::saveSlot(int n) {
    std::string f = fileName(n);
    // Saved whole and at once, so an interrupted save leaves the old content, never a cut file.
    auto r = storage_.writeAtomic(f, mirrors_[size_t(n)]);
    unsaved_[size_t(n)] = !r.ok;
    if (!r.ok) log_.debug(f + ": cannot save: " + r.error);
}

void ProgressStore::recordCompletion(int n) {
    values_[size_t(n)] = kCompleted;
    completed_[size_t(n)] = true;
    setMirror(n, kCompletedText);
    saveSlot(n);
    // The storage works again: what it refused before goes now too.
    for (int k = 1; k <= kSlots && !unsaved_[size_t(n)]; ++k)
        if (unsaved_[size_t(k)]) saveSlot(k);
}

}  // namespace wob
