#pragma once
// The checks and reads that every orvane-publish command applies to its command line. Each throws
// PublishError with a text that names the option and the value at fault.
//
//   version text     letters, digits, '.', '_', '-', '+'; not starting with '.'; no ".." ; not
//                    "init" or "version.txt" (it is a folder name beside those on the server and
//                    goes into addresses unencoded)
//   platform name    one of the names the launcher puts into server addresses
//                    (PathUtil::PlatformNames: Android, iOS, OSX, StandaloneWindows64, WebGL,
//                    StandaloneLinux64), exactly: a typo would publish where no device looks
//   content path     relative, no ".." part, no empty part, no backslash, no NUL (the launcher's
//                    rule for manifest rows and first-start entries), and no line break or other
//                    control character (the manifest cannot hold one)
//   key files        see Keys.h

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Orvane::Publish {

// Whole file given by `option` (named in errors: "--module x.so: no such file").
std::vector<uint8_t> ReadInput(std::string_view option, const std::filesystem::path& path);
std::string ReadInputText(std::string_view option, const std::filesystem::path& path);

// Throw PublishError when the text is not of the form above.
void CheckVersion(std::string_view option, const std::string& version);
void CheckPlatform(std::string_view option, const std::string& platform);
// Refuses an update-server base that is not an http:// or https:// address.
void CheckUpdateUrl(std::string_view option, const std::string& url);
// True for a path a manifest row or a first-start entry may carry (see above).
bool IsSafeContentPath(std::string_view path);

// Refuses a module file that is not an ELF shared object of the player's ABI (word size, byte
// order, machine): a wrong file would fail on every device.
void CheckModuleImage(std::string_view option, const std::filesystem::path& path,
                      const std::vector<uint8_t>& bytes);
// For the platform "WebGL": refuses a module file that is not a WebAssembly side module (the wasm
// header, then the "dylink.0" section emscripten's SIDE_MODULE opens with), an ELF file included.
void CheckWebModuleImage(std::string_view option, const std::filesystem::path& path,
                         const std::vector<uint8_t>& bytes);
// The check of a module for `platform`: CheckWebModuleImage for "WebGL", CheckModuleImage for
// the others.
void CheckModuleFor(std::string_view platform, std::string_view option, const std::filesystem::path& path,
                    const std::vector<uint8_t>& bytes);

// "NAME=PATH" of a repeated option, split at the first '='; both parts must be non-empty.
std::pair<std::string, std::filesystem::path> SplitNamePath(std::string_view option, const std::string& text);

// Creates the folder (and parents) when missing; refuses a path that is a file.
void MakeFolder(std::string_view option, const std::filesystem::path& folder);

// Writes a file only its owner may read (mode 0600 from the start), atomically: a temporary file
// in the same folder, flushed, renamed over the target. For the private release key.
void WritePrivateFileAtomic(const std::filesystem::path& path, std::string_view text);

}  // namespace Orvane::Publish
