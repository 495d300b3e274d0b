// The bundle opener on raw bytes (a damaged or crafted archive), then every asset it lists,
// loaded by its kind.

#include <vector>

#include "FuzzSupport.h"
#include "engine/bundle/AssetBundle.h"
#include "BundleLoadAll.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto opened = Engine::AssetBundle::LoadFromMemory(std::vector<uint8_t>(data, data + size));
  if (!opened) {
    Fuzz::Check(opened.error.starts_with("Bundle: "), "a refused bundle names no reason");
    return 0;
  }
  Fuzz::LoadAll(**opened, size);
  return 0;
}
