#pragma once
// The skeleton tests' files: the fixtures of fixtures/ (see make_fixtures.py) and a real file of
// Debian's assimp-testmodels.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/SkeletonData.h"

namespace SkeletonTest {

inline std::string Fixture(const std::string& name) { return std::string(ORVANE_SKELETON_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// rig.gltf loaded; fails the test when it does not load.
inline std::shared_ptr<Engine::SkeletonData> Rig(const std::string& file = "rig.gltf") {
  auto loaded = Engine::SkeletonData::LoadFile(Fixture(file));
  EXPECT_TRUE(loaded) << loaded.error;
  return loaded ? *loaded : nullptr;
}

}  // namespace SkeletonTest
