#pragma once
// The stb image encoder (screenshots and EncodeToPNG) from the system's libstb (linked, not
// compiled here). Pictures are decoded with libspng and libjpeg-turbo, not with stb. The browser
// build, which has no Debian libraries, compiles stb itself (web/StbImplementation.cpp) and
// decodes PNG with it: only stb's PNG path is built there, never its JPEG path.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#if defined(__EMSCRIPTEN__)
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#endif
#pragma GCC diagnostic pop
