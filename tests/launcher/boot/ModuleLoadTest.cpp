// Loading the module: the metadata images reach the runtime before the entry point runs, from
// the persistent folder where it holds them; a loaded module is reused; a bundle-loaded module
// is called only when asked.
#include <gtest/gtest.h>

#include "BootFixture.h"
#include "engine/code/ModuleLoader.h"

using namespace Engine;
using BootTest::LaunchFixture;

namespace {

size_t LoadedNamed(const std::string& name) {
  size_t n = 0;
  for (const Module* m : ModuleLoader::Instance().LoadedModules()) n += m->Name() == name;
  return n;
}

class ModuleLoadTest : public LaunchFixture {};

TEST_F(ModuleLoadTest, MetadataImagesReachTheRuntimeBeforeTheEntryPoint) {
  StandardSetUp();
  const std::string tag = "images of " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  WritePackageCode(localImage, tag);
  // A persistent copy of one metadata bundle that matches its local row is opened in place of the
  // package's; one that does not (damaged) gives way to the package's.
  const std::string persistentSystem = BootTest::MetadataBundle("System.dll", "persistent " + tag);
  TestSupport::WriteFile(std::filesystem::path(data) / "systemdll", persistentSystem);
  TestSupport::WriteFile(std::filesystem::path(data) / "mscorlibdll", BootTest::MetadataBundle("mscorlib.dll", "damaged"));
  WriteLocalManifest(BootTest::Manifest("1.0.0", {{"hotupdatedll", localBundle, "1.0.0"},
                                                  {"systemdll", persistentSystem, "1.0.0"},
                                                  {"mscorlibdll", "what it held once", "1.0.0"}}));
  server.Put("version.txt", "", 404);
  const size_t hotUpdates = LoadedNamed("HotUpdate");
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  ASSERT_EQ(RunLines().size(), 1u) << LaunchReport::Get().failure;
  EXPECT_EQ(RunLines()[0], "TestEntry.Run mscorlib.dll=" + tag + ":mscorlib.dll System.dll=persistent " + tag +
                               " System.Core.dll=" + tag + ":System.Core.dll loaded=mscorlib.dll,System.dll,System.Core.dll");
  EXPECT_EQ(Lines("stored mscorlibdll is damaged", LogType::Error).size(), 1u);
  EXPECT_EQ(LoadedNamed("HotUpdate"), hotUpdates) << "a loaded HotUpdate is called, not loaded again";
  EXPECT_TRUE(LaunchReport::Get().entryPointRan);
  EXPECT_TRUE(LaunchReport::Get().failure.empty());
  EXPECT_GT(LaunchReport::Get().entryFrame, 0);
}

TEST_F(ModuleLoadTest, AnEntryPointThatThrowsIsReportedAsThrowingWithItsMessage) {
  StandardSetUp();
  server.Put("version.txt", "", 404);
  ::setenv("TEST_ENTRY_THROWS", "the content server is not set", 1);
  Launch();
  const bool handed = WaitForHandOver();
  ::unsetenv("TEST_ENTRY_THROWS");
  ASSERT_TRUE(handed);
  const LaunchReport& report = LaunchReport::Get();
  EXPECT_FALSE(report.entryPointRan);
  EXPECT_EQ(report.entryPointError, "the content server is not set");
  EXPECT_EQ(report.failure, "Entry.Run threw: the content server is not set");
  EXPECT_EQ(Lines("LoadHotDll: Entry.Run threw: the content server is not set", LogType::Error).size(), 1u);
}

TEST_F(ModuleLoadTest, BundleLoadWithoutClassLoadsAndCallsNothing) {
  TestSupport::WriteFile(std::filesystem::path(package) / "abbundle",
                         BootTest::Bundle("AbModule.dll", TestSupport::ReadFile(TEST_AB_MODULE)));
  LoadHotDataDll* launcher = Launch();
  // This is the one test that loads AbModule; a repeated run finds it loaded already.
  const size_t before = LoadedNamed("AbModule");
  launcher->StartLoadDllByAb("AbModule", "abbundle");
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return LoadedNamed("AbModule") > 0; }));
  EXPECT_EQ(LoadedNamed("AbModule"), std::max<size_t>(before, 1));
  EXPECT_TRUE(Lines("AbModule.Ping").empty()) << "nothing is called";

  launcher->StartLoadDllByAb("AbModule", "abbundle");
  Application::StepFrames(3, 0.02);
  EXPECT_EQ(LoadedNamed("AbModule"), std::max<size_t>(before, 1)) << "a loaded module is not loaded again";

  launcher->StartLoadDllByAb("AbModule", "abbundle", "Entry", "Ping", nullptr);
  EXPECT_EQ(Lines("AbModule.Ping").size(), 1u) << "a loaded module is called at once";
  EXPECT_THROW(launcher->StartLoadDllByAb("AbModule", "abbundle", "Entry", "NoSuchMethod", nullptr), std::runtime_error);
}

}  // namespace
