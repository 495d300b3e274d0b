// The first module load of a process: the downloaded bundle's image is what the loader loads,
// after the three metadata images in their order. A process of its own, so that nothing is
// loaded before.
#include <gtest/gtest.h>

#include "../BootFixture.h"
#include "engine/code/ModuleLoader.h"

using namespace Engine;
using BootTest::BootFixture;
using BootTest::Manifest;

namespace {

class FirstLoadTest : public BootFixture {};

TEST_F(FirstLoadTest, DownloadedModuleIsLoadedAfterTheMetadataAndItsEntryPointRuns) {
  ASSERT_EQ(ModuleLoader::Instance().Find("HotUpdate"), nullptr);
  ASSERT_TRUE(LoadedMetadata().empty());
  const std::string image = TestSupport::ReadFile(TEST_HOTUPDATE_MODULE);
  const std::string bundle = BootTest::Bundle("HotUpdate.dll", image);
  WriteConfig();
  WritePackageCode("not a module: the package's copy must not be the one loaded");
  // No local manifest: taken as an empty one, so the module row must be downloaded.
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.1"}])");
  Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", bundle, "1.0.1"}}));
  server.Put("1.0.1/hotupdatedll", bundle);
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_FALSE(Lines("local manifest", LogType::Error).empty()) << "the missing local manifest is logged";
  ASSERT_EQ(RunLines().size(), 1u) << LaunchReport::Get().failure;
  EXPECT_EQ(RunLines()[0],
            "TestEntry.Run mscorlib.dll=package:mscorlib.dll System.dll=package:System.dll "
            "System.Core.dll=package:System.Core.dll loaded=mscorlib.dll,System.dll,System.Core.dll");
  ASSERT_NE(ModuleLoader::Instance().Find("HotUpdate"), nullptr);
  EXPECT_EQ(ModuleLoader::Instance().LoadedModules().size(), 1u);
  EXPECT_TRUE(LaunchReport::Get().entryPointRan);
  EXPECT_TRUE(LaunchReport::Get().failure.empty()) << LaunchReport::Get().failure;
  EXPECT_EQ(TestSupport::ReadFile(std::filesystem::path(data) / "hotupdatedll"), bundle);
}

}  // namespace
