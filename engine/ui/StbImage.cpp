// The one translation unit that compiles stb's image decoder and encoder.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "engine/ui/StbImage.h"
