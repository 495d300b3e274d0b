/*
 * Finds which liborvane.so an ELF module links by reading its headers directly, without loading
 * it. The entry point checks the magic bytes, picks the 32-bit or 64-bit layout, and takes the
 * first matching name from the list the section walk returns. Reads of headers and entries go
 * through one bounds-checked helper, so a truncated image yields fewer names or none, and ends in
 * the note on stderr, not in an exception.
 */
#include "tools/publish/ModuleAbi.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace Orvane::Publish {
namespace {

template <class T>
std::optional<T> At(const std::vector<uint8_t>& bytes, uint64_t offset) {
  // Subtracting instead of adding keeps a huge offset from wrapping round. With 100 bytes, offset
  // 90 and a 16-byte T, 10 < 16 gives nullopt.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  // Copied because the offset may not be aligned for T.
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The DT_NEEDED names of an ELF image of one class, every offset checked against its size.
template <class Ehdr, class Shdr, class Dyn>
std::vector<std::string> Needed(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> names;
  std::optional<Ehdr> header = At<Ehdr>(bytes, 0);
  // section() steps by sizeof(Shdr), so another entry size would misplace every header after the
  // first.
  if (!header || header->e_shentsize != sizeof(Shdr)) return names;
  auto section = [&](uint64_t index) { return At<Shdr>(bytes, header->e_shoff + index * sizeof(Shdr)); };
  for (uint64_t i = 0; i < header->e_shnum; ++i) {
    std::optional<Shdr> dynamic = section(i);
    if (!dynamic || dynamic->sh_type != SHT_DYNAMIC) continue;
    // sh_link of a dynamic section is the index of the string table its names lie in.
    std::optional<Shdr> strings = section(dynamic->sh_link);
    if (!strings || strings->sh_offset > bytes.size() || bytes.size() - strings->sh_offset < strings->sh_size) continue;
    for (uint64_t at = 0; at + sizeof(Dyn) <= dynamic->sh_size; at += sizeof(Dyn)) {
      std::optional<Dyn> entry = At<Dyn>(bytes, dynamic->sh_offset + at);
      if (!entry || entry->d_tag == DT_NULL) break;
      if (entry->d_tag != DT_NEEDED || entry->d_un.d_val >= strings->sh_size) continue;
      const char* begin = reinterpret_cast<const char*>(bytes.data() + strings->sh_offset + entry->d_un.d_val);
      // At least 1, since d_val was checked to be below sh_size. It stops an unterminated name at
      // the table's end: size 20 and offset 12 allow 8 bytes.
      const size_t most = strings->sh_size - entry->d_un.d_val;
      names.emplace_back(begin, strnlen(begin, most));
    }
  }
  return names;
}

}  // namespace

std::string LinkedSdk(const std::filesystem::path& file, const std::vector<uint8_t>& image) {
  // A WebAssembly side module links the page's exports, not a shared library: it names none.
  if (image.size() < SELFMAG || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return "";
  const bool wide = image.size() > EI_CLASS && image[EI_CLASS] == ELFCLASS64;
  const std::vector<std::string> needed = wide ? Needed<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image)
                                                : Needed<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image);
  for (const std::string& name : needed)
    if (std::string_view(name).starts_with("liborvane.so")) return name;
  std::fprintf(stderr, "orvane-publish: note: --module %s links no liborvane.so: the statement names no binary "
               "interface, and launchers check none for it\n", file.c_str());
  return "";
}

}  // namespace Orvane::Publish
