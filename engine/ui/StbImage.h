#pragma once
// The stb image decoder and encoder as this folder uses them, from the system's libstb (linked,
// not compiled here). The library decodes every format stb knows; Texture2D lets only PNG and
// JPEG through.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop
