#pragma once
// Records of what the game numbers from 1: its levels and puzzles (N), the pieces of a level (k).
// Number n is kept at n - 1, so the storage is 0-based like every container and every caller speaks
// the game's own numbers: the one place where the two meet.
#include <array>
#include <cstddef>

namespace wob {

template <class T, size_t Count>
class Numbered {
public:
    T& of(int n) { return items_[size_t(n - 1)]; }
    const T& of(int n) const { return items_[size_t(n - 1)]; }

private:
    std::array<T, Count> items_{};
};

}  // namespace wob
