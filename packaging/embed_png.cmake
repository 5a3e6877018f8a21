# Writes a C++ source holding a PNG's bytes, so the program carries its window icon wherever it is.
#   cmake -DPNG=FILE -DOUT=FILE.cpp -P embed_png.cmake
file(READ ${PNG} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Thirty-two bytes a line.
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${PNG} NAME)
file(WRITE ${OUT}.tmp
"// Made by the build from ${name}.
#include \"app/app_icon.h\"

namespace wob {

std::string appIconPng() {
    static const unsigned char png[] = {
    ${bytes}
    };
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

}  // namespace wob
")
file(RENAME ${OUT}.tmp ${OUT})
