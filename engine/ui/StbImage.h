#pragma once
// The stb image encoder (screenshots and EncodeToPNG) from the system's libstb (linked, not
// compiled here; the browser build compiles it in web/StbImplementation.cpp). Pictures are
// decoded with libspng and libjpeg-turbo, not with stb.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#pragma GCC diagnostic pop
