/*
 * Keeps byte buffers by name in one process-wide map, where storing a name again replaces its
 * bytes.
 */
#include "launcher/boot/detail/CodeImages.h"

namespace Orvane {

std::map<std::string, std::vector<uint8_t>>& CodeImages::Images() {
  static std::map<std::string, std::vector<uint8_t>> images;
  return images;
}

void CodeImages::Put(const std::string& name, std::vector<uint8_t> bytes) { Images()[name] = std::move(bytes); }

// The pointer refers into the map, so a later Put of that name changes what it shows.
const std::vector<uint8_t>* CodeImages::Find(const std::string& name) {
  auto it = Images().find(name);
  return it == Images().end() ? nullptr : &it->second;
}

}  // namespace Orvane
