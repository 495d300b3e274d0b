// A launch whose code images are not all there: the missing ones are named, no entry point is
// called and the launch reports the failure. A process of its own, so that no earlier launch has
// left images behind.
#include <gtest/gtest.h>

#include "../BootFixture.h"
#include "engine/code/ModuleLoader.h"

using namespace Engine;
using BootTest::BootFixture;

namespace {

class MissingImagesTest : public BootFixture {};

TEST_F(MissingImagesTest, MissingModuleAndMetadataImageAreNamedAndNothingRuns) {
  WriteConfig();
  WritePackageCode("unused");
  std::filesystem::remove(std::filesystem::path(package) / "hotupdatedll");
  std::filesystem::remove(std::filesystem::path(package) / "systemcoredll");
  server.Put("version.txt", "", 404);
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  std::vector<std::string> lines = Lines("LoadHotDll", LogType::Error);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"hotupdatedll\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"System.Core.dll\""), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("\"mscorlib.dll\""), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("\"System.dll\""), std::string::npos) << lines[0];
  Application::StepFrames(10, 0.02);
  EXPECT_TRUE(RunLines().empty());
  EXPECT_TRUE(ModuleLoader::Instance().LoadedModules().empty()) << "nothing was loaded";
  EXPECT_TRUE(LoadedMetadata().empty()) << "no image handed over either";
  EXPECT_FALSE(LaunchReport::Get().entryPointRan);
  EXPECT_NE(LaunchReport::Get().failure.find("hotupdatedll"), std::string::npos) << LaunchReport::Get().failure;
}

}  // namespace
