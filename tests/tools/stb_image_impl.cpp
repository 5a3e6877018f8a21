// stb_image's code for the tests, which decode the PNGs the baker writes.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
