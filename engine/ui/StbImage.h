#pragma once
// The stb image decoder and encoder as this folder uses them: PNG and JPEG decoding only, PNG and
// JPEG encoding. The implementations are compiled once, in StbImage.cpp.

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop
