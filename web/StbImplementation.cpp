// stb's image reader (PNG only, see engine/ui/StbImage.h) and writer, compiled once for the
// browser build, which has no Debian libraries to link them from.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "engine/ui/StbImage.h"
