// Fuzzes the reading of a progress slot file: any bytes at all must load as some value, and the text
// kept for the slot must be valid UTF-8 that reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string text = wob::ProgressStore::decodeUtf8(bytes);
    if (wob::ProgressStore::decodeUtf8(text) != text) std::abort();  // decoding is idempotent
    int32_t v = wob::ProgressStore::parse(text);
    // A text that is exactly a small number loads as that number.
    if (size > 0 && size < 9 && bytes.find_first_not_of("0123456789") == std::string::npos &&
        v != std::atoi(bytes.c_str()))
        std::abort();
    return 0;
}
