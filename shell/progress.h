#pragma once
// Remembered jigsaw progress: thirty slots, each a one-line text file p<N>.txt in the app's private
// folder holding the slot's value in decimal digits ("0" when created, "1" once the jigsaw is done).
// Stored files rely on this format; it is spelled only here (the file name, the two values and their
// texts), and the tests reach it through these names.
// A slot is read up to Storage::kReadLimit bytes: whatever a slot sensibly holds (a number after some
// white space, whatever trails it) loads as the same value as the whole file would.
//
// A jigsaw completed in this run stays completed for the rest of the run, whatever its file holds or
// whether its save went through: a save that failed is tried again at the next load of that slot (the
// title) and after every later completion the storage takes, so a full disk or a folder in the slot's place never takes a
// child's star away.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/platform.h"

namespace wob {

class ProgressStore {
public:
    static constexpr int kSlots = 30;
    // A slot's value and text when it is created, and once its jigsaw is completed.
    static constexpr int32_t kCreated = 0, kCompleted = 1;
    static constexpr const char* kCreatedText = "0";
    static constexpr const char* kCompletedText = "1";
    ProgressStore(Storage& storage, Log& log) : storage_(storage), log_(log) {}

    static std::string fileName(int n) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "p" + ... + ".txt".
        std::string f = "p";
        f += std::to_string(n);
        f += ".txt";
        return f;
    }
    // The value a slot's text loads as: leading white space skipped, an optional sign, the longest run of
    // digits; anything else (or a number too big for 32 bits) is 0.
    static int32_t parse(const std::string& text);
    // Bytes as UTF-8 text, invalid sequences replaced by U+FFFD.
    static std::string decodeUtf8(const std::string& bytes);

    void createIfMissing(int n);  // start-up, slots 1..30 in order
    void loadSlot(int n);         // load slot n
    void saveSlot(int n);         // save slot n's mirror text
    void recordCompletion(int n); // value kCompleted, mirror kCompletedText, save
    // A completion of this run whose save has not gone through yet.
    bool unsaved(int n) const { return unsaved_.at(size_t(n)); }

    int32_t slotValue(int n) const { return values_.at(size_t(n)); }
    const std::string& mirrorText(int n) const { return mirrors_.at(size_t(n)); }
    // Where a mirror text is shown on the current screen, if anywhere (the text fields txtp_<N>).
    std::function<void(int n, const std::string& text)> onMirror;

private:
    void setMirror(int n, std::string t);
    Storage& storage_;
    Log& log_;
    std::array<int32_t, kSlots + 1> values_{};
    std::array<std::string, kSlots + 1> mirrors_{};
    std::array<bool, kSlots + 1> completed_{};  // in this run
    std::array<bool, kSlots + 1> unsaved_{};
};

}  // namespace wob
