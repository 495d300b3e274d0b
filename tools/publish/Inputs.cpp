/*
 * Turns what the user typed on the command line into file bytes or accepted strings, and stops the
 * command with a PublishError at the first value that does not fit. The string checks return
 * nothing on success, so a caller goes on with the value it passed in. Module files arrive as
 * bytes already read, and CheckModuleFor picks the ELF or the WebAssembly check by platform name.
 * The last function writes instead of reading; it reports failures as filesystem_error, not
 * PublishError. The functions share no state.
 */
#include "tools/publish/Inputs.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>

#include "engine/data/Signature.h"
#include "engine/platform/File.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/net/Printable.h"
#include "launcher/version/PathUtil.h"
#include "tools/publish/PublishError.h"

namespace Orvane::Publish {
namespace {

std::string Named(std::string_view option, const std::filesystem::path& path) {
  return std::string(option) + " " + path.string();
}

// The loop reads unsigned char: with a signed char the bytes of UTF-8 text above 0x7f would be
// negative, compare below 0x20 and be refused.
bool HasControl(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::vector<uint8_t> ReadInput(std::string_view option, const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overloads do not throw, so a path that cannot be examined is reported here as
  // missing, in the tool's own wording.
  if (!std::filesystem::exists(path, ec)) throw PublishError(Named(option, path) + ": no such file");
  if (std::filesystem::is_directory(path, ec)) throw PublishError(Named(option, path) + ": is a folder, not a file");
  std::string text;
  if (std::optional<Engine::FileError> failed = Engine::ReadFileInto(path.string(), text)) {
    if (failed->step == Engine::FileError::Step::Open)
      throw PublishError(Named(option, path) + ": cannot open: " + failed->reason());
    throw PublishError(Named(option, path) + ": read failed");
  }
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return bytes;
}

std::string ReadInputText(std::string_view option, const std::filesystem::path& path) {
  std::vector<uint8_t> bytes = ReadInput(option, path);
  return std::string(bytes.begin(), bytes.end());
}

void CheckVersion(std::string_view option, const std::string& version) {
  auto fail = [&](const std::string& why) {
    throw PublishError(std::string(option) + " \"" + version + "\": " + why);
  };
  // fail throws, so the checks below can rely on its outcome: front() needs a text that is not
  // empty.
  if (version.empty()) fail("empty");
  for (unsigned char c : version) {
    // Plain ASCII ranges keep the answer independent of the locale. "1.4.0-beta+2" passes this
    // loop; "1/2" and "1 2" stop at their second character.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-' || c == '+';
    if (!ok) fail("use only letters, digits, '.', '_', '-' and '+' (it names a server folder)");
  }
  if (version.front() == '.') fail("must not start with '.'");
  if (version.find("..") != std::string::npos) fail("must not hold \"..\"");
  if (version == ReleaseFormat::InitFolder || version == ReleaseFormat::VersionListFile)
    fail("is the name of the server's own file or folder");
}

void CheckPlatform(std::string_view option, const std::string& platform) {
  if (!PathUtil::PlatformOfName(platform))
    throw PublishError(std::string(option) + " \"" + Printable(platform) + "\": not a platform name the launcher uses (" +
                       PathUtil::PlatformNameList() + ")");
}

void CheckUpdateUrl(std::string_view option, const std::string& url) {
  const bool scheme = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  const size_t host = url.find("://") + 3;
  const bool blank = url.find_first_of(" \t") != std::string::npos || HasControl(url);
  if (!scheme || url.size() <= host || blank)
    throw PublishError(std::string(option) + " \"" + url +
                       "\": not an update-server address (http://host[:port]/path or https://...)");
}

bool IsSafeContentPath(std::string_view path) {
  return PathUtil::IsSafeRelativePath(path) && !HasControl(path);
}

namespace {

// The ELF machine this build's player runs as; 0 where this file does not know the target.
constexpr uint16_t PlayerMachine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#elif defined(__i386__)
  return EM_386;
#elif defined(__arm__)
  return EM_ARM;
#elif defined(__riscv)
  return EM_RISCV;
#else
  // With 0, CheckModuleImage leaves out the machine comparison; word size, byte order and file
  // type are still checked.
  return 0;
#endif
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_386: return "x86";
    case EM_ARM: return "ARM";
    case EM_RISCV: return "RISC-V";
    default: return "machine " + std::to_string(machine);
  }
}

}  // namespace

void CheckModuleImage(std::string_view option, const std::filesystem::path& path,
                      const std::vector<uint8_t>& bytes) {
  static constexpr uint8_t Elf[] = {0x7f, 'E', 'L', 'F'};
  if (bytes.size() < sizeof Elf || std::memcmp(bytes.data(), Elf, sizeof Elf) != 0)
    throw PublishError(Named(option, path) + ": not a shared library (no ELF header)");
  // The player loads the module into its own process: the file must be a shared object of the
  // player's word size, byte order and machine, or every device refuses it at the load.
  using Header = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
  // The expected values come from this tool's own build: 8-byte pointers ask for ELFCLASS64,
  // anything else for ELFCLASS32.
  constexpr unsigned char PlayerClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  constexpr unsigned char PlayerData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  const std::string named = Named(option, path);
  // The identification bytes sit at the same offsets in 32-bit and 64-bit files, so they can be
  // judged before the rest of the header is taken as either layout.
  if (bytes.size() < EI_NIDENT) throw PublishError(named + ": not a shared library (ELF header cut short)");
  if (bytes[EI_CLASS] != PlayerClass)
    throw PublishError(named + ": a " + (bytes[EI_CLASS] == ELFCLASS32 ? "32" : bytes[EI_CLASS] == ELFCLASS64 ? "64" : "?") +
                       "-bit ELF file; the player loads " + std::to_string(sizeof(void*) * 8) + "-bit modules");
  if (bytes[EI_DATA] != PlayerData) throw PublishError(named + ": ELF file of the other byte order than the player's");
  if (bytes.size() < sizeof(Header)) throw PublishError(named + ": not a shared library (ELF header cut short)");
  Header header;
  // Copied rather than cast, because a byte vector promises no alignment for Header. The fields
  // can be read as native numbers since the byte order was matched above.
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_type != ET_DYN)
    throw PublishError(named + ": not a shared library (ELF type " + std::to_string(header.e_type) +
                       (header.e_type == ET_EXEC ? ", an executable" : header.e_type == ET_REL ? ", an object file" : "") + ")");
  if (PlayerMachine() != 0 && header.e_machine != PlayerMachine())
    throw PublishError(named + ": built for " + MachineName(header.e_machine) + "; the player runs on " +
                       MachineName(PlayerMachine()));
}

void CheckWebModuleImage(std::string_view option, const std::filesystem::path& path,
                         const std::vector<uint8_t>& bytes) {
  static constexpr uint8_t Wasm[] = {0x00, 'a', 's', 'm', 0x01, 0x00, 0x00, 0x00};
  const std::string named = Named(option, path);
  // Tested ahead of the wasm header so that this mix-up gets its own message. The literal is in
  // two parts because 'E' is a hex digit and would otherwise become part of the \x7f escape.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0)
    throw PublishError(named + ": an ELF shared library; a WebGL module is a WebAssembly side module "
                               "(orvane_add_module with the browser preset)");
  if (bytes.size() < sizeof Wasm || std::memcmp(bytes.data(), Wasm, sizeof Wasm) != 0)
    throw PublishError(named + ": not a WebAssembly module (no wasm header)");
  // The first section: custom (id 0), its size, its name.
  size_t at = sizeof Wasm;
  // Reads an unsigned LEB128 number and moves `at` past it: seven bits per byte, lowest first, the
  // high bit meaning that more follow. Bytes 0x8a 0x01 give 10 + (1 << 7) = 138. It returns false
  // when the file ends inside the number or a fifth byte still asks for more.
  auto leb = [&](uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 35 && at < bytes.size(); shift += 7) {
      const uint8_t b = bytes[at++];
      value |= uint64_t{b & 0x7fu} << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  uint64_t size = 0, nameLength = 0;
  const bool custom = at < bytes.size() && bytes[at++] == 0;
  // The order of these tests matters, since each leb call moves `at`. `at` does not pass
  // bytes.size(), so the subtractions cannot wrap, while adding a huge length to `at` could.
  if (!custom || !leb(size) || size > bytes.size() - at || !leb(nameLength) || nameLength > bytes.size() - at)
    throw PublishError(named + ": a WebAssembly module but not a side module (no dylink section): build it with "
                               "orvane_add_module and the browser preset");
  const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at), nameLength);
  if (name != "dylink.0" && name != "dylink")
    throw PublishError(named + ": a WebAssembly module but not a side module (no dylink section): build it with "
                               "orvane_add_module and the browser preset");
}

void CheckModuleFor(std::string_view platform, std::string_view option, const std::filesystem::path& path,
                    const std::vector<uint8_t>& bytes) {
  // Any name other than "WebGL" gets the ELF check, an unknown one too, so the platform name has
  // to be checked separately with CheckPlatform.
  if (platform == "WebGL") CheckWebModuleImage(option, path, bytes);
  else CheckModuleImage(option, path, bytes);
}

std::pair<std::string, std::filesystem::path> SplitNamePath(std::string_view option, const std::string& text) {
  size_t eq = text.find('=');
  // "core=a=b.so" gives "core" and "a=b.so"; "=b.so" and "core=" are refused.
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw PublishError(std::string(option) + " \"" + text + "\": expected NAME=PATH");
  return {text.substr(0, eq), std::filesystem::path(text.substr(eq + 1))};
}

void MakeFolder(std::string_view option, const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec))
    throw PublishError(Named(option, folder) + ": is a file, not a folder");
  // An existing folder is not an error here. The call sets ec anew, so a result left over from the
  // tests above does not count.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw PublishError(Named(option, folder) + ": cannot create: " + ec.message());
}

void WritePrivateFileAtomic(const std::filesystem::path& path, std::string_view text) {
  // mkstemp replaces the six X in place, so from then on temp holds the real name that the unlink
  // and the rename use.
  std::string temp = path.string() + ".tmp-XXXXXX";
  Engine::UniqueFd fd(::mkstemp(temp.data()));  // mode 0600
  auto fail = [&](const char* what) {
    // Saved first, because closing and unlinking may change errno before the exception is built.
    int err = errno;
    fd.reset();
    ::unlink(temp.c_str());
    throw std::filesystem::filesystem_error(std::string("WritePrivateFileAtomic: ") + what, path,
                                            std::error_code(err, std::generic_category()));
  };
  if (!fd) fail("cannot create a temporary file");
  size_t done = 0;
  // write may take only part of the text, so the loop continues from what is done; an interrupted
  // call is repeated.
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write failed");
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that a crash cannot leave the target name on a file whose
  // contents did not reach the disk.
  if (::fsync(fd.get()) != 0) fail("flush failed");
  // release() hands the descriptor over, so UniqueFd does not close it a second time, and an error
  // that close reports still stops the rename.
  if (::close(fd.release()) != 0) fail("close failed");
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename failed");
}

}  // namespace Orvane::Publish
