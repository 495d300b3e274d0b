// The last good module and the files the launcher keeps: a stored module is checked against its
// local row before it loads, a module that never reports ready gives way to the previous good one,
// a newer package drops what an older one stored, an interrupted download resumes, and what the
// launcher stores is owner-only with no leftovers of cut-off writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "engine/platform/AtomicFile.h"

#include "BootFixture.h"
#include "launcher/boot/detail/LaunchState.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::Manifest;
using Orvane::LaunchState;

namespace {

namespace fs = std::filesystem;

// The test module reports ready unless this is set while it lives.
class NotReady {
 public:
  NotReady() { ::setenv("TEST_ENTRY_NOT_READY", "1", 1); }
  ~NotReady() { ::unsetenv("TEST_ENTRY_NOT_READY"); }
  NotReady(const NotReady&) = delete;
  NotReady& operator=(const NotReady&) = delete;
};

class LastGoodTest : public LaunchFixture {
 protected:
  fs::path Data(const std::string& name) const { return fs::path(data) / name; }
  void Offline() { server.Put("version.txt", "gone", 404); }
  // The package's manifest, describing the package's code as WritePackageCode wrote it.
  void WritePackageManifest(const std::string& version) {
    std::vector<BootTest::Row> rows{{"hotupdatedll", TestSupport::ReadFile(fs::path(package) / "hotupdatedll"), version}};
    for (const auto& [image, bundle] : LoadHotDataDll::AOTMetaAssemblyFiles())
      rows.push_back({bundle, TestSupport::ReadFile(fs::path(package) / bundle), version});
    TestSupport::WriteFile(fs::path(package) / "versions.csv", Manifest(version, rows));
  }
  std::string LocalModuleMd5() {
    auto local = Orvane::GloablVersionTool::ParseVersionInfo(TestSupport::ReadFile(Data("versions.csv")));
    auto row = local ? local->GetVersionFileInfo("hotupdatedll") : nullptr;
    return row ? row->md5.str() : "";
  }
  bool LaunchOnce() {
    Launch();
    bool handed = WaitForHandOver();
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    return handed;
  }
  // Runs frames for `seconds` of the app's clock.
  static void RunFor(double seconds) { Application::StepFrames(static_cast<int>(seconds / 0.1) + 1, 0.1); }
  // Runs the module that reported ready long enough for it to prove itself.
  static void RunUntilProved() { RunFor(LaunchState::ReadyRunSeconds); }
};

TEST_F(LastGoodTest, StoredModuleIsCheckedAgainstItsLocalRowBeforeItLoads) {
  struct Case {
    const char* name;
    bool damage;         // the stored bundle differs from its row
    bool packageManifest;  // the package holds a manifest to check its own copy by
    bool packageDamaged;   // ...which its copy does not match
  };
  const Case cases[] = {
      {"whole", false, false, false},
      {"damaged, the package's runs unchecked", true, false, false},
      {"damaged, the package's checked", true, true, false},
      {"damaged, and the package's too", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    Offline();
    if (c.packageManifest) WritePackageManifest("1.0.0");
    if (c.packageDamaged) TestSupport::WriteFile(fs::path(package) / "hotupdatedll", BootTest::Bundle("HotUpdate.dll", "swapped"));
    std::string stored = remoteBundle;
    if (c.damage) stored[stored.size() / 2] ^= 0x01;
    TestSupport::WriteFile(Data("hotupdatedll"), stored);
    WriteLocalManifest(Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}}));
    const size_t damagedBefore = Lines("stored hotupdatedll is damaged", LogType::Error).size();
    Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(Lines("stored hotupdatedll is damaged", LogType::Error).size() - damagedBefore, c.damage ? 1u : 0u);
    if (c.packageDamaged) {
      // No module is left that matches its row. (The code images of this process's earlier
      // launches stay in the launcher's store, so the test module still runs with one of them.)
      EXPECT_EQ(Lines("package hotupdatedll is damaged", LogType::Error).size(), 1u);
      EXPECT_NE(HandedImage(), "swapped");
    } else {
      EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
      EXPECT_EQ(HandedImage(), c.damage ? localImage : remoteImage);
    }
    if (c.damage && !c.packageDamaged) {
      EXPECT_FALSE(fs::exists(Data("hotupdatedll"))) << "the damaged copy is gone";
      EXPECT_EQ(LocalModuleMd5(), Engine::Digest::Md5Hex(localBundle))
          << "the local row describes the module in use, so the next check downloads it again";
    }
    Restart();
    fs::remove(fs::path(package) / "versions.csv");
    for (const char* file : {"hotupdatedll", "hotupdatedll.good", "launcher-state.json"}) fs::remove(Data(file));
  }
}

TEST_F(LastGoodTest, ModuleThatNeverReportsReadyIsSetAsideAndThePreviousGoodOneRuns) {
  StandardSetUp();
  ReleaseRemoteModule();
  ASSERT_TRUE(LaunchOnce());
  ASSERT_EQ(HandedImage(), remoteImage);
  RunUntilProved();
  ASSERT_TRUE(fs::exists(Data("hotupdatedll.good"))) << "1.0.1 reported ready and ran on: kept as the last good module";

  // 1.0.2 never reports ready: loaded on two starts (the download and the stored copy), then set
  // aside; 1.0.1 runs again, and 1.0.2 is neither loaded nor downloaded again.
  const std::string badImage = "image that never gets ready";
  const std::string badBundle = BootTest::Bundle("HotUpdate.dll", badImage);
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.2"}])");
  Release("1.0.2", Manifest("1.0.2", {{"hotupdatedll", badBundle, "1.0.2"}}));
  server.Put("1.0.2/hotupdatedll", badBundle);
  {
    NotReady notReady;
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      Restart();
      ASSERT_TRUE(LaunchOnce());
      EXPECT_EQ(HandedImage(), badImage);
      EXPECT_EQ(LaunchState::Load().trialStarts, start);
    }
    const size_t setAsideBefore = Lines("without reporting ready: set aside", LogType::Error).size();
    for (int start = 3; start <= 4; ++start) {
      SCOPED_TRACE(start);
      Restart();
      ASSERT_TRUE(LaunchOnce());
      EXPECT_EQ(HandedImage(), remoteImage) << "the previous good module runs";
    }
    EXPECT_EQ(Lines("without reporting ready: set aside", LogType::Error).size() - setAsideBefore, 1u);
    EXPECT_EQ(Lines("was set aside (it did not report ready); it is not downloaded again", LogType::Error).size(), 1u)
        << "the fourth start finds 1.0.2 still on the server and passes it over";
  }
  EXPECT_EQ(server.Count("1.0.2/hotupdatedll"), 1u);
  EXPECT_EQ(LaunchState::Load().setAside, std::vector<std::string>{Engine::Digest::Md5Hex(badBundle)});
  EXPECT_FALSE(fs::exists(Data("hotupdatedll"))) << "the set-aside module is not kept";
  EXPECT_EQ(LocalModuleMd5(), Engine::Digest::Md5Hex(remoteBundle)) << "the local row names the module in use";

  // A new release is downloaded and runs as usual.
  const std::string fixedImage = "image of the fixed release";
  const std::string fixedBundle = BootTest::Bundle("HotUpdate.dll", fixedImage);
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.3"}])");
  Release("1.0.3", Manifest("1.0.3", {{"hotupdatedll", fixedBundle, "1.0.3"}}));
  server.Put("1.0.3/hotupdatedll", fixedBundle);
  Restart();
  ASSERT_TRUE(LaunchOnce());
  EXPECT_EQ(HandedImage(), fixedImage);
  RunUntilProved();
  EXPECT_EQ(TestSupport::ReadFile(Data("hotupdatedll.good")), fixedBundle) << "it reported ready and ran on";
}

TEST_F(LastGoodTest, AModuleIsTheLastGoodOneOnlyOnceItRanOnAfterReportingReady) {
  // Reporting ready is not enough: a module that says so and then crashes would otherwise become
  // the last good one and be loaded on every start. It proves itself by running on for
  // ReadyRunSeconds, or by a clean exit after reporting ready.
  const std::string md5 = Engine::Digest::Md5Hex(remoteBundle);
  for (bool cleanExit : {false, true}) {
    SCOPED_TRACE(cleanExit ? "a clean exit" : "running on");
    StandardSetUp();
    ReleaseRemoteModule();
    ASSERT_TRUE(LaunchOnce());
    ASSERT_EQ(HandedImage(), remoteImage);
    LaunchState state = LaunchState::Load();
    ASSERT_TRUE(state.trial) << "reported ready, not yet proved";
    EXPECT_EQ(state.trial->md5, md5);
    EXPECT_TRUE(state.trialReady);
    EXPECT_FALSE(state.good);
    EXPECT_FALSE(fs::exists(Data("hotupdatedll.good")));
    if (cleanExit) {
      Restart();
    } else {
      RunFor(LaunchState::ReadyRunSeconds / 2);
      EXPECT_TRUE(LaunchState::Load().trial) << "half the time is not enough";
      RunFor(LaunchState::ReadyRunSeconds / 2);
    }
    state = LaunchState::Load();
    EXPECT_FALSE(state.trial);
    ASSERT_TRUE(state.good);
    EXPECT_EQ(state.good->md5, md5);
    EXPECT_EQ(TestSupport::ReadFile(Data("hotupdatedll.good")), remoteBundle);
    Restart();
    for (const auto& entry : fs::directory_iterator(data)) fs::remove_all(entry.path());
  }
}

TEST_F(LastGoodTest, AModuleReadyThenCutOffCountsAsAStartWithoutReady) {
  // Two starts that end (as a crash would) after ready but before the module proved itself: the
  // third sets it aside and the package's module runs; nothing became the last good one.
  StandardSetUp();
  ReleaseRemoteModule();
  const std::string md5 = Engine::Digest::Md5Hex(remoteBundle);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(LaunchOnce());
    EXPECT_EQ(HandedImage(), remoteImage);
    EXPECT_EQ(LaunchState::Load().trialStarts, start);
    // Cut off: what a crash leaves is the record as it stands now. (A clean end of the test's
    // launch would prove the module, so the record is put back after it.)
    const std::string record = TestSupport::ReadFile(Data("launcher-state.json"));
    Restart();
    TestSupport::WriteFile(Data("launcher-state.json"), record);
    fs::remove(Data("hotupdatedll.good"));
  }
  ASSERT_TRUE(LaunchOnce());
  EXPECT_EQ(HandedImage(), localImage) << "set aside: the package's module runs";
  EXPECT_TRUE(LaunchState::Load().IsSetAside(md5));
  EXPECT_FALSE(LaunchState::Load().good);
  EXPECT_FALSE(fs::exists(Data("hotupdatedll.good")));
}

TEST_F(LastGoodTest, AModuleWhoseTrialCannotBeRecordedDoesNotRunUntried) {
  // 1.0.1 proved itself; then the disk refuses the launcher's record (its flush fails) while 1.0.2
  // arrives. A module that crashes in Entry.Run would then crash every start, as no trial counts
  // it: the last good 1.0.1 runs instead, itself unrecorded.
  StandardSetUp();
  ReleaseRemoteModule();
  ASSERT_TRUE(LaunchOnce());
  RunUntilProved();
  ASSERT_TRUE(LaunchState::Load().good);

  const std::string newImage = "image of 1.0.2";
  const std::string newBundle = BootTest::Bundle("HotUpdate.dll", newImage);
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.2"}])");
  Release("1.0.2", Manifest("1.0.2", {{"hotupdatedll", newBundle, "1.0.2"}}));
  server.Put("1.0.2/hotupdatedll", newBundle);
  static int (*real)(int) = nullptr;
  real = Engine::AtomicFileDetail::syncFile;
  Engine::AtomicFileDetail::syncFile = [](int fd) {
    std::error_code ec;
    const std::string path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
    if (path.find("launcher-state.json") != std::string::npos) {
      errno = ENOSPC;
      return -1;
    }
    return real(fd);
  };
  Restart();
  const bool handed = LaunchOnce();
  Engine::AtomicFileDetail::syncFile = real;
  ASSERT_TRUE(handed);
  EXPECT_EQ(server.Count("1.0.2/hotupdatedll"), 1u);
  EXPECT_EQ(HandedImage(), remoteImage) << "the last good module, not the untried 1.0.2";
  EXPECT_EQ(Lines("is not run untried; the last good module runs instead", LogType::Error).size(), 1u);

  // With the record writable again, 1.0.2 gets its trial.
  Restart();
  ASSERT_TRUE(LaunchOnce());
  EXPECT_EQ(HandedImage(), newImage);
}

TEST_F(LastGoodTest, PlantedLinksInTheDataFolderAreNeitherReadNorWrittenThrough) {
  // A link planted under a name the launcher uses, pointing out of the data folder: the file it
  // points at stays as it is, and nothing it holds is taken as the launcher's.
  const fs::path outside = fs::path(root / "someone-elses");
  const std::string config = R"({"channel":5,"updateUrls":[]})";  // would turn the update check off
  struct Case {
    const char* name;
    std::string link;        // the name planted in the data folder
    std::string target;      // what it points at; "" for `outside`
    std::string outsideHas;  // what `outside` holds
    bool offline;            // no release on the server: the local module
    bool runsRemote;         // the remote image runs (else the package's)
  };
  const Case cases[] = {
      {"a partial download", "hotupdatedll." + Engine::Digest::Md5Hex(remoteBundle) + ".part", "", "precious", false, true},
      {"the launcher's record", "launcher-state.json", "/dev/zero", "", false, true},
      {"the configuration", "config.bytes", "", config, false, true},
      {"the stored module", "hotupdatedll", "", remoteBundle, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    if (c.offline) {
      Offline();
      WriteLocalManifest(Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}}));
    } else {
      ReleaseRemoteModule();
    }
    TestSupport::WriteFile(outside, c.outsideHas);
    const fs::path target = c.target.empty() ? outside : fs::path(c.target);
    fs::create_symlink(target, Data(c.link));
    ASSERT_TRUE(LaunchOnce());
    EXPECT_EQ(HandedImage(), c.runsRemote ? remoteImage : localImage);
    EXPECT_EQ(TestSupport::ReadFile(outside), c.outsideHas) << "the file the link points at is untouched";
    Restart();
    for (const auto& entry : fs::directory_iterator(data)) fs::remove_all(entry.path());
  }
}

TEST_F(LastGoodTest, NewerPackageDropsWhatAnOlderOneStored) {
  // A package of 1.0.0 whose first start copies its configuration and manifest, then downloads.
  auto writePackage = [this](const std::string& version, const std::string& image) {
    WriteConfig({{"version", version}});
    WritePackageCode(image, "package " + version);
    WritePackageManifest(version);
    TestSupport::WriteFile(fs::path(package) / "FileInfos.txt",
                           R"([{"path":"","pathName":"config.bytes"},{"path":"","pathName":"versions.csv"}])");
  };
  writePackage("1.0.0", localImage);
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.1"}])");
  ReleaseRemoteModule();
  ASSERT_TRUE(LaunchOnce());
  ASSERT_EQ(HandedImage(), remoteImage);
  EXPECT_EQ(LaunchState::Load().packageVersion, "1.0.0");

  struct Case {
    const char* version;  // of the package now installed
    bool dropped;
  };
  const Case cases[] = {{"1.0.0", false}, {"0.9.9", false}, {"1.0.10", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Restart();
    Offline();
    const std::string newImage = std::string("image of package ") + c.version;
    writePackage(c.version, newImage);
    const size_t warnings = Lines("which stored the persistent files", LogType::Warning).size();
    ASSERT_TRUE(LaunchOnce());
    EXPECT_EQ(Lines("which stored the persistent files", LogType::Warning).size() - warnings, c.dropped ? 1u : 0u);
    if (!c.dropped) {
      EXPECT_EQ(HandedImage(), remoteImage) << "the stored module stays";
      EXPECT_EQ(LaunchState::Load().packageVersion, "1.0.0");
      continue;
    }
    EXPECT_EQ(HandedImage(), newImage);
    EXPECT_FALSE(fs::exists(Data("hotupdatedll")));
    EXPECT_FALSE(fs::exists(Data("hotupdatedll.good")));
    EXPECT_EQ(TestSupport::ReadFile(Data("config.bytes")), TestSupport::ReadFile(fs::path(package) / "config.bytes"));
    EXPECT_EQ(TestSupport::ReadFile(Data("versions.csv")), TestSupport::ReadFile(fs::path(package) / "versions.csv"));
    EXPECT_EQ(LaunchState::Load().packageVersion, "1.0.10");
  }
}

TEST(LaunchStateVersions, CompareByNumberedParts) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1.0.10", "1.0.9", 1}, {"1.2", "1.2.0", 0}, {"1.0.0", "1.0.1", -1}, {"2", "10", -1},
      {"1.0.0b", "1.0.0a", 1}, {"", "1.0", -1},    {"1.0", "", 1},         {"", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LaunchState::CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST_F(LastGoodTest, InterruptedDownloadResumesFromTheKeptBytes) {
  // A bundle large enough to be cut in the middle of: an image of random bytes.
  std::string image(300000, '\0');
  uint32_t x = 12345;
  for (char& c : image) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  const std::string bundle = BootTest::Bundle("HotUpdate.dll", image);
  const size_t half = bundle.size() / 2;
  struct Case {
    const char* name;
    bool ignoreRanges;  // the second server sends the whole file whatever is asked
    size_t secondSends;  // bytes of the file the second attempt takes
  };
  const Case cases[] = {{"resumed", false, bundle.size() - half}, {"range ignored", true, bundle.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", bundle, "1.0.1"}}));
    server.PutCut("1.0.1/hotupdatedll", bundle, half);
    ASSERT_TRUE(LaunchOnce());
    EXPECT_EQ(HandedImage(), localImage) << "cut off: the local module runs";
    const fs::path part = Data("hotupdatedll." + Engine::Digest::Md5Hex(bundle) + ".part");
    ASSERT_TRUE(fs::exists(part));
    EXPECT_EQ(fs::file_size(part), half) << "what arrived is kept";

    Restart();
    if (c.ignoreRanges) server.PutIgnoringRanges("1.0.1/hotupdatedll", bundle);
    else server.PutCut("1.0.1/hotupdatedll", bundle, bundle.size());  // whole, ranges answered, bytes counted
    const size_t sentBefore = server.SentBytes("1.0.1/hotupdatedll");
    LoadHotDataDll* launcher = Launch();
    // The published progress, frame by frame: it never passes the size, and reaches it once.
    std::vector<uint64_t> seen;
    ASSERT_TRUE(EngineTest::RunFramesUntil([&] {
      if (seen.empty() || seen.back() != launcher->downloadedBytes) seen.push_back(launcher->downloadedBytes);
      return RunLines().size() > 0 && HandedImage() == image;
    }));
    EXPECT_EQ(launcher->downloadSize, bundle.size());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), bundle.size()), 1);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](uint64_t done) { return done <= bundle.size(); }));
    EXPECT_EQ(server.Ranges("1.0.1/hotupdatedll").back(), "bytes=" + std::to_string(half) + "-");
    if (!c.ignoreRanges) {
      EXPECT_EQ(server.SentBytes("1.0.1/hotupdatedll") - sentBefore, c.secondSends) << "only the rest was sent";
    } else {
      EXPECT_GE(server.SentBytes("1.0.1/hotupdatedll") - sentBefore, c.secondSends);
      EXPECT_EQ(Lines("the server sent the whole file; starting again").size(), 1u);
    }
    EXPECT_EQ(TestSupport::ReadFile(Data("hotupdatedll")), bundle) << "verified and stored whole";
    EXPECT_FALSE(fs::exists(part));
    Restart();
    for (const auto& entry : fs::directory_iterator(data)) fs::remove_all(entry.path());
  }
}

TEST_F(LastGoodTest, KeptFilesAreOwnerOnlyAndLeftoversOfCutOffWritesGo) {
  StandardSetUp();
  ReleaseRemoteModule();
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  TestSupport::WriteFile(Data("versions.csv.tmp-999999-3"), "half a manifest");
  TestSupport::WriteFile(Data("sub/x.png.tmp-1-0"), "half a picture");
  ASSERT_TRUE(LaunchOnce());
  EXPECT_FALSE(fs::exists(Data("versions.csv.tmp-999999-3")));
  EXPECT_FALSE(fs::exists(Data("sub/x.png.tmp-1-0")));
  EXPECT_EQ(Lines("removed 2 temporary file(s)").size(), 1u);
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  for (const char* file : {"hotupdatedll", "versions.csv", "launcher-state.json", "newest-release.sig"})
    EXPECT_EQ(fs::status(Data(file)).permissions() & fs::perms::all, ownerOnly) << file;
}

TEST_F(LastGoodTest, StoredModuleAndManifestAreFlushedThenTheirFolder) {
  static std::mutex mutex;
  static std::vector<std::string> synced;
  synced.clear();
  int (*saved)(int) = Engine::AtomicFileDetail::syncFile;
  Engine::AtomicFileDetail::syncFile = [](int fd) {  // the module's flush runs on a worker
    std::lock_guard lock(mutex);
    synced.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
    return ::fsync(fd);
  };
  StandardSetUp();
  ReleaseRemoteModule();
  const bool handed = LaunchOnce();
  Engine::AtomicFileDetail::syncFile = saved;
  ASSERT_TRUE(handed);
  const std::string folder = fs::canonical(data).string();
  auto at = [&](const std::string& part) {
    return std::find_if(synced.begin(), synced.end(), [&](const std::string& p) { return p.find(part) != std::string::npos; });
  };
  const auto module = at("/hotupdatedll." + Engine::Digest::Md5Hex(remoteBundle) + ".part");
  ASSERT_NE(module, synced.end()) << "the module's bytes are flushed before the rename";
  EXPECT_NE(std::find(module + 1, synced.end(), folder), synced.end()) << "then the folder that holds the rename";
  const auto manifest = at("/versions.csv.tmp-");
  ASSERT_NE(manifest, synced.end()) << "the manifest that lists it";
  EXPECT_GT(manifest, module);
  EXPECT_NE(std::find(manifest + 1, synced.end(), folder), synced.end());
}

}  // namespace

TEST_F(LastGoodTest, TheLastGoodCopyIsACopyOfItsOwn) {
  // Not a second name of the stored module's bytes: a change made to the stored file in place
  // leaves the good copy whole, and the next start falls back to it.
  StandardSetUp();
  ReleaseRemoteModule();
  ASSERT_TRUE(LaunchOnce());
  RunUntilProved();
  ASSERT_TRUE(fs::exists(Data("hotupdatedll.good")));
  EXPECT_FALSE(fs::equivalent(Data("hotupdatedll"), Data("hotupdatedll.good")));
  EXPECT_EQ(fs::hard_link_count(Data("hotupdatedll")), 1u);
  EXPECT_EQ(fs::status(Data("hotupdatedll.good")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  {
    std::fstream stored(Data("hotupdatedll"), std::ios::in | std::ios::out | std::ios::binary);
    stored.seekp(static_cast<std::streamoff>(remoteBundle.size() / 2));
    stored.put(static_cast<char>(remoteBundle[remoteBundle.size() / 2] ^ 0x5a));
  }
  EXPECT_EQ(TestSupport::ReadFile(Data("hotupdatedll.good")), remoteBundle);

  Restart();
  Offline();
  ASSERT_TRUE(LaunchOnce());
  EXPECT_EQ(Lines("stored hotupdatedll is damaged", LogType::Error).size(), 1u);
  EXPECT_EQ(HandedImage(), remoteImage) << "the last good copy, not the package's module";
}

TEST_F(LastGoodTest, StoredModulesBesideTheCurrentAndTheLastGoodArePruned) {
  // A good copy the record does not name, and the part of a download of another module.
  StandardSetUp();
  TestSupport::WriteFile(Data("hotupdatedll.good"), "a copy no record names");
  const std::string otherPart = "hotupdatedll." + std::string(32, '0') + ".part";
  TestSupport::WriteFile(Data(otherPart), "half of another module");
  ReleaseRemoteModule();
  ASSERT_TRUE(LaunchOnce());
  EXPECT_EQ(HandedImage(), remoteImage);
  EXPECT_FALSE(fs::exists(Data(otherPart)));
  RunUntilProved();
  // The good copy now is the module that proved itself.
  EXPECT_EQ(TestSupport::ReadFile(Data("hotupdatedll.good")), remoteBundle);

  // Offline, with no record of a good module, a stray good copy goes and is never loaded.
  Restart();
  Offline();
  LaunchState state = LaunchState::Load();
  state.good.reset();
  state.Save();
  TestSupport::WriteFile(Data("hotupdatedll"), "damaged");
  ASSERT_TRUE(LaunchOnce());
  EXPECT_FALSE(fs::exists(Data("hotupdatedll.good")));
  EXPECT_EQ(HandedImage(), localImage);
}
