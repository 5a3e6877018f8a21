#pragma once
// Emscripten 3.1.6 (Debian's) ships libc++ 13, which lacks a few C++20 library pieces the game's code
// uses; the compiler (clang 14) has what they need. Included before every file of the web build.
#include <version>

#if !defined(__cpp_lib_bit_cast) && defined(__cplusplus)
#include <type_traits>
namespace std {
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
