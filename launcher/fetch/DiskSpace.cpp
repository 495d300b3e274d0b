/*
 * Weighs one statvfs reading against a download's size plus margin; nothing is reserved, so a
 * later write can still run out.
 */
#include "launcher/fetch/DiskSpace.h"

#include <sys/statvfs.h>

namespace Orvane::DiskSpace {

// 160 MiB gives 1 + 10 = 11 MiB.
uint64_t Margin(uint64_t bytes) { return (uint64_t{1} << 20) + bytes / 16; }

std::optional<uint64_t> Free(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts f_frsize units, not f_bsize; widening first keeps 32-bit fields from wrapping.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

std::string Shortfall(const std::string& folder, uint64_t bytes) {
  const std::optional<uint64_t> free = Free(folder);
  const uint64_t margin = Margin(bytes);
  // An exact fit passes; below here `free` holds a value.
  if (!free || *free >= bytes + margin) return "";
  return "not enough free space: " + std::to_string(bytes) + " bytes to download and a margin of " +
         std::to_string(margin) + " in " + folder + ", which has " + std::to_string(*free) + " free; nothing downloaded";
}

}  // namespace Orvane::DiskSpace
