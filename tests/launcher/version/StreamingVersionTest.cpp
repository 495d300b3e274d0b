/*
 * Reads a package manifest from a temporary folder set as the package data path, and checks a good
 * file, a missing one and a callback that throws. The outcome arrives while frames run, so each
 * test starts the read, runs frames until its condition holds and then looks at the result. A
 * manifest read this way also stays in a static member, which the fixture clears.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/platform/Platform.h"
#include "launcher/version/GloablVersionTool.h"
#include "support/EngineFixture.h"
#include "support/RunFrames.h"

using namespace Engine;
using Orvane::GloablVersionTool;
using Orvane::VersionInfo;

namespace {

class StreamingVersionTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("orvane-streaming-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Platform::packageDataPath(dir.string());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    GloablVersionTool::remoteVersionInfo = nullptr;
    EngineFixture::TearDown();
  }
  std::filesystem::path dir;
};

TEST_F(StreamingVersionTest, ReadsThePackageManifestAsTheRemoteOneAndCallsBack) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // read starts.
  std::ofstream(dir / "versions.csv") << "7\nhotupdatedll,abc,10\n";
  std::shared_ptr<VersionInfo> got;
  GloablVersionTool::ReadStreamingAssetsVersion([&](std::shared_ptr<VersionInfo> v) { got = std::move(v); });
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return got != nullptr; }));
  EXPECT_EQ(got, GloablVersionTool::remoteVersionInfo);
  EXPECT_EQ(got->version, "7");
  ASSERT_EQ(got->infoList.size(), 1u);
  EXPECT_EQ(got->infoList[0]->version, "") << "read as a remote manifest";
}

TEST_F(StreamingVersionTest, MissingManifestLogsAndCallsNothing) {
  bool called = false, logged = false;
  int sink = Log::AddSink([&](const LogEntry& e) { logged |= e.message == "OnReadWebglVersionInfoFail"; });
  GloablVersionTool::ReadStreamingAssetsVersion([&](std::shared_ptr<VersionInfo>) { called = true; });
  // The log entry marks the failed read; without waiting for it, called could be false merely
  // because no frame had run yet.
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return logged; }));
  Log::RemoveSink(sink);
  EXPECT_FALSE(called);
}

TEST_F(StreamingVersionTest, FailingCallbackIsCaughtAndLogged) {
  std::ofstream(dir / "versions.csv") << "7\nhotupdatedll,abc,10\n";
  bool logged = false;
  int sink = Log::AddSink([&](const LogEntry& e) { logged |= e.message == "OnReadWebglVersionInfoSuccess try catch"; });
  GloablVersionTool::ReadStreamingAssetsVersion([](std::shared_ptr<VersionInfo>) { throw std::runtime_error("x"); });
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return logged; }));
  Log::RemoveSink(sink);
}

}  // namespace
