#pragma once
// The SDK library a module is built against, read from the module itself: the soname of the
// liborvane.so it links (an ELF DT_NEEDED entry, "liborvane.so.0.1"). A release statement names
// it, and a launcher built into another soname refuses the release before it loads the module.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::Publish {

// The soname; "" for a WebAssembly module (it links the page's exports), and "" after a note
// naming the file when an ELF module links no liborvane.so or its dynamic section cannot be
// read: launchers then check no binary interface for it.
std::string LinkedSdk(const std::filesystem::path& file, const std::vector<uint8_t>& image);

}  // namespace Orvane::Publish
