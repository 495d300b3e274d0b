#pragma once
// tinygltf as this folder uses it: no file system (a file's external buffers and images are never
// read), no image decoding or writing (the UI layer decodes base-colour images itself), nlohmann
// JSON. The implementation is compiled once, in TinyGltf.cpp.

#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE

// The writer half still names std::ofstream even without a file system.
#include <fstream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop
