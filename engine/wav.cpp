/*
 * Works out a WAV file's playing time by walking its chunks for the byte rate and the sound data's
 * size.
 */
#include "engine/wav.h"

#include <algorithm>
#include <cstdint>

#include "engine/read_file.h"

namespace wob {

double wavSeconds(const std::string& path) {
    std::string data;
    if (!readFile(path, data) || data.size() < 44 || data.compare(0, 4, "RIFF") != 0) return 0;
    auto u32 = [&](size_t o) { return uint32_t(uint8_t(data[o])) | uint32_t(uint8_t(data[o + 1])) << 8 |
                                      uint32_t(uint8_t(data[o + 2])) << 16 | uint32_t(uint8_t(data[o + 3])) << 24; };
    uint32_t byteRate = 0;
    for (size_t p = 12; p + 8 <= data.size();) {
        uint32_t len = u32(p + 4);
        if (data.compare(p, 4, "fmt ") == 0 && p + 16 <= data.size()) byteRate = u32(p + 16);
        // A length running past the file's end is cut to the bytes present; 88200 bytes at 44100 a
        // second give 2.
        if (data.compare(p, 4, "data") == 0) return byteRate ? double(std::min<size_t>(len, data.size() - p - 8)) / byteRate : 0;
        // Chunks are padded to even length, so one of 5 bytes advances 14.
        p += 8 + len + (len & 1);
    }
    return 0;
}

}  // namespace wob
