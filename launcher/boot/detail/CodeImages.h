#pragma once
// CodeImages: the code images the launcher gathered this run, by name: "hotupdatedll" holds the
// module image, "mscorlib.dll", "System.dll" and "System.Core.dll" the metadata images. They stay
// for the life of the app; an image stored again replaces the one before. Main thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/Export.h"

namespace Orvane {

class ORVANE_API CodeImages {
 public:
  static void Put(const std::string& name, std::vector<uint8_t> bytes);
  // The image stored under `name`; nullptr when there is none.
  static const std::vector<uint8_t>* Find(const std::string& name);

 private:
  static std::map<std::string, std::vector<uint8_t>>& Images();
};

}  // namespace Orvane
