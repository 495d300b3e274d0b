// The launch from the first frame to the module's entry point, with the player as a process, a
// real nginx as the update server and a tree made by orvane-publish: the paths that download the
// new module, the paths that keep the stored or the package's module, and the faults of a server,
// a manifest and a module that must all end in a module that was meant to run.

#include "integration/LaunchFixture.h"

#include <zip.h>

#include <functional>

namespace Integration {
namespace {

// The hotupdatedll row of the local manifest.
ManifestRow LocalModuleRow(const fs::path& data) {
  std::optional<ManifestRow> row = FindRow(ReadFile(data / "versions.csv"), "hotupdatedll");
  if (!row) throw std::runtime_error("the local manifest has no hotupdatedll row");
  return *row;
}

// A module bundle that still opens and runs the same module, but whose bytes (and so MD5) differ
// at the same size: the file mode of its first entry in the zip's central directory (external
// attributes, which have no copy in the local header to be checked against) is changed.
std::string SameSizeOtherBundle(std::string bundle) {
  const std::string endOfDirectory("PK\x05\x06", 4);
  size_t end = bundle.rfind(endOfDirectory);
  if (end == std::string::npos || end + 22 > bundle.size()) throw std::runtime_error("module bundle: not a zip");
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bundle[at])) | uint32_t(uint8_t(bundle[at + 1])) << 8 |
           uint32_t(uint8_t(bundle[at + 2])) << 16 | uint32_t(uint8_t(bundle[at + 3])) << 24;
  };
  size_t directory = u32(end + 16);
  if (bundle.compare(directory, 4, std::string("PK\x01\x02", 4)) != 0)
    throw std::runtime_error("module bundle: no central directory entry");
  bundle[directory + 40] = static_cast<char>(bundle[directory + 40] ^ 0x10);  // a permission bit of the mode
  return bundle;
}

// A zip holding these entries, made directly with libzip: for bundles the writer would never make.
std::string RawZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries)
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), ZIP_FL_ENC_UTF_8);
  if (zip_close(archive) != 0) throw std::runtime_error("RawZip: cannot write the archive");
  zip_source_open(target);
  zip_source_seek(target, 0, SEEK_END);
  std::string out(static_cast<size_t>(zip_source_tell(target)), '\0');
  zip_source_seek(target, 0, SEEK_SET);
  zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return out;
}

// ---------------------------------------------------------------- the paths that download

TEST_F(LaunchTest, FirstStartCopiesDownloadsVerifiesAndRunsTheNewModule) {
  StartServer();
  Publish({server().baseUrl()});

  PlayerRun run = RunPlayer("first");

  ExpectEntryOf(run, "1.0.1");
  EXPECT_EQ(ReadFile(data / "config.bytes"), ReadFile(package / "config.bytes"));
  // The downloaded bundle is stored as the server holds it, and the local manifest lists it.
  ASSERT_TRUE(StoredModule());
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.1")));
  EXPECT_EQ(LocalModuleRow(data).md5, FindRow(ServerManifest("1.0.1"), "hotupdatedll")->md5);
  EXPECT_NE(Md5(ServerModule("1.0.1")), Md5(PackageModule()));
  EXPECT_EQ(Requests("/version/Android/1.0.1/hotupdatedll"), 1u);
  EXPECT_EQ(Requests("/version/Android/1.0.1/versions.csv.sig"), 1u);
  // The player shows the download's progress; it reaches 100 % once.
  size_t full = 0;
  for (size_t at = run.output.find("orvane-player: module download 100%"); at != std::string::npos;
       at = run.output.find("orvane-player: module download 100%", at + 1))
    ++full;
  EXPECT_EQ(full, 1u) << run.output;
  ExpectDataFolderSound();
}

TEST_F(LaunchTest, SecondStartWithoutAnUpdateRunsTheStoredModuleWithoutADownload) {
  StartServer();
  Publish({server().baseUrl()});
  ExpectEntryOf(RunPlayer("first"), "1.0.1");
  const size_t listsBefore = Requests("/version.txt");
  const std::string stored = *StoredModule();

  PlayerRun second = RunPlayer("second");

  ExpectEntryOf(second, "1.0.1");
  EXPECT_GT(Requests("/version.txt"), listsBefore) << "the second start did not check for an update";
  EXPECT_EQ(Requests("hotupdatedll"), 1u) << "the second start downloaded the module again";
  EXPECT_EQ(*StoredModule(), stored);
  ExpectDataFolderSound();
}

TEST_F(LaunchTest, OfflineStartRunsTheStoredModule) {
  StartServer();
  Publish({server().baseUrl()});
  ExpectEntryOf(RunPlayer("online"), "1.0.1");
  server().Stop();

  PlayerRun offline = RunPlayer("offline");

  ExpectEntryOf(offline, "1.0.1");
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.1")));
  ExpectDataFolderSound();
}

TEST_F(LaunchTest, FirstOfTwoBaseUrlsDeadTheSecondServesEverything) {
  StartServer();
  const std::string dead = "http://127.0.0.1:" + std::to_string(NginxServer::UnusedPort());
  Publish({dead, server().baseUrl()});

  PlayerRun run = RunPlayer("second-url");

  ExpectEntryOf(run, "1.0.1");
  EXPECT_TRUE(run.Has("RequestRemoteVersion:" + dead + "/version/Android/version.txt")) << run.output;
  EXPECT_GE(Requests("/version/Android/version.txt"), 1u);
  EXPECT_GE(Requests("/version/Android/1.0.1/versions.csv?"), 1u);
  EXPECT_EQ(Requests("/version/Android/1.0.1/hotupdatedll"), 1u);
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.1")));
  ExpectDataFolderSound();
}

// The development server the demo uses serves the same tree to the same end.
TEST_F(LaunchTest, FirstStartAgainstTheDevelopmentServer) {
  fs::create_directories(serverRoot);
  const fs::path serveLog = work / "serve.log";
  ChildProcess serve({ORVANE_SERVE, serverRoot.string(), "--port", "0"}, serveLog);
  const std::string banner = WaitForOutput(serve, serveLog, "\n");
  const std::string prefix = "on http://127.0.0.1:";
  const size_t at = banner.find(prefix);
  ASSERT_NE(at, std::string::npos) << "orvane-serve printed no address: " << banner;
  const std::string base = "http://127.0.0.1:" + std::to_string(std::stoi(banner.substr(at + prefix.size())));
  Publish({base});

  PlayerRun run = RunPlayer("dev-server");

  ExpectEntryOf(run, "1.0.1");
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.1")));
  EXPECT_NE(serve.output().find("GET /version/Android/1.0.1/hotupdatedll 200"), std::string::npos) << serve.output();
  ExpectDataFolderSound();
}

TEST_F(LaunchTest, RowPathsLeavingTheDataFolderAreRefusedAndTheLaunchGoesOn) {
  StartServer();
  Publish({server().baseUrl()});
  // Rows that would land beside the data folder, with files a naive downloader would find.
  const fs::path absolute = work / "absolute-escape.txt";
  const std::string bait = "written outside the data folder\n";
  WriteFile(VersionFolder("1.0.1").parent_path() / "escape.txt", bait);
  const std::string rowTail = "," + Md5(bait) + "," + std::to_string(bait.size()) + ",1.0.1\n";
  WriteSignedManifest("1.0.1", ServerManifest("1.0.1") + "../escape.txt" + rowTail + absolute.string() + rowTail +
                                   "sub/../../escape.txt" + rowTail);

  PlayerRun run = RunPlayer("escape");

  EXPECT_TRUE(run.Has("refused row path \"../escape.txt\"")) << run.output;
  EXPECT_TRUE(run.Has("refused row path \"" + absolute.string() + "\"")) << run.output;
  EXPECT_TRUE(run.Has("refused row path \"sub/../../escape.txt\"")) << run.output;
  ExpectEntryOf(run, "1.0.1");
  EXPECT_FALSE(fs::exists(work / "escape.txt"));
  EXPECT_FALSE(fs::exists(absolute));
  ExpectDataFolderSound();
}

TEST_F(LaunchTest, KillDuringTheModuleDownloadThenTheNextStartResumesIt) {
  // The module is sent slowly while a flag file exists, so the player can be killed in the middle.
  const fs::path slow = work / "flags" / "slow-module";
  WriteFile(slow, "");
  StartServer("    location ~ /hotupdatedll$ {\n      if (-f " + slow.string() + ") { set $limit_rate 8k; }\n    }\n");
  Package({server().baseUrl()});
  Release("1.0.0", HOTUPDATE_1_0_0);
  const fs::path padded = work / "inputs" / "HotUpdate-1.0.1-padded.so";
  Release("1.0.1", PaddedModule(HOTUPDATE_1_0_1, 256u << 10, padded).string());
  const fs::path module = VersionFolder("1.0.1") / "hotupdatedll";
  const uint64_t moduleSize = fs::file_size(module);
  ASSERT_GT(moduleSize, 4u * 8192u) << "the module bundle is too small to be caught in the middle at 8 KiB/s";

  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, module.c_str(), IN_OPEN), 0);
  std::unique_ptr<ChildProcess> player = StartPlayer("killed");
  // nginx opens the file when the module request reaches it; the watchdog bounds the wait.
  pollfd events[2] = {{watch, POLLIN, 0}, {player->pidfd(), POLLIN, 0}};
  int ready = ::poll(events, 2, static_cast<int>(std::chrono::milliseconds(kWatchdog).count()));
  ::close(watch);
  ASSERT_GT(ready, 0) << "the module was never requested\n" << player->output();
  ASSERT_TRUE(events[0].revents & POLLIN) << "the player ended before it requested the module\n" << player->output();
  // Then until the player has kept some of it: the part file grows as the bytes arrive.
  const fs::path part = data / ("hotupdatedll." + Md5(ReadFile(module)) + ".part");
  int grown = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(grown, 0);
  ASSERT_GE(::inotify_add_watch(grown, data.c_str(), IN_MODIFY | IN_CREATE), 0);
  auto keptBytes = [&] {
    std::error_code ec;
    uintmax_t size = fs::file_size(part, ec);
    return ec ? uintmax_t{0} : size;
  };
  const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  while (keptBytes() < 16384 && std::chrono::steady_clock::now() < deadline) {
    pollfd change[2] = {{grown, POLLIN, 0}, {player->pidfd(), POLLIN, 0}};
    if (::poll(change, 2, 1000) < 0 || (change[1].revents & POLLIN)) break;
    char buffer[4096];
    while (::read(grown, buffer, sizeof buffer) > 0) {
    }
  }
  ::close(grown);
  ChildProcess::Exit killed = player->Kill();
  EXPECT_EQ(killed.signal, SIGKILL);
  const uintmax_t kept = keptBytes();
  ASSERT_GE(kept, 16384u) << "the player kept nothing of the module before the kill\n" << player->output();

  // nginx logs the cut transfer once it notices the closed connection.
  std::vector<std::string> lines = server().accessLog();
  auto moduleLine = [&] {
    return std::find_if(lines.begin(), lines.end(),
                        [](const std::string& l) { return l.find("/1.0.1/hotupdatedll") != std::string::npos; });
  };
  for (size_t wanted = lines.size() + 1; moduleLine() == lines.end(); ++wanted) {
    lines = server().WaitForAccessLog(wanted);
    if (lines.size() < wanted) break;
  }
  ASSERT_NE(moduleLine(), lines.end()) << "nginx logged no module request";
  const uint64_t sent = std::stoull(moduleLine()->substr(moduleLine()->rfind(' ') + 1));
  EXPECT_LT(sent, moduleSize) << "the transfer was complete before the kill: " << *moduleLine();
  ExpectNoModuleStored();
  EXPECT_EQ(LocalModuleRow(data).md5, FindRow(ReadFile(package / "versions.csv"), "hotupdatedll")->md5);
  ExpectDataFolderSound();

  fs::remove(slow);
  PlayerRun after = RunPlayer("after-kill");

  ExpectEntryOf(after, "1.0.1");
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.1")));
  EXPECT_TRUE(after.Has("hotupdatedll: resuming after " + std::to_string(kept) + " of " + std::to_string(moduleSize)))
      << after.output;
  // nginx answered the range: the second transfer sent only the rest.
  std::vector<std::string> moduleLines;
  for (const std::string& line : SettledAccessLog())
    if (line.find("/1.0.1/hotupdatedll") != std::string::npos) moduleLines.push_back(line);
  ASSERT_EQ(moduleLines.size(), 2u);
  EXPECT_NE(moduleLines[1].find(" 206 "), std::string::npos) << moduleLines[1];
  EXPECT_EQ(std::stoull(moduleLines[1].substr(moduleLines[1].rfind(' ') + 1)), moduleSize - kept) << moduleLines[1];
  EXPECT_FALSE(fs::exists(part));
  ExpectDataFolderSound();
}

// A server that offers an older release once a newer one was taken: the launcher keeps the newer
// module rather than going back to the older one (whose module differs from the stored one).
TEST_F(LaunchTest, AnotherChannelsReleaseListedForThisChannelIsRefused) {
  // A beta published for the next channel, then listed in this channel's version.txt (a mistake,
  // or a server that was tampered with): well signed, but not this channel's release.
  StartServer();
  Publish({server().baseUrl()});
  Tool({"release", "--server", serverRoot.string(), "--platform", kPlatform, "--channel",
        std::to_string(kChannel + 1), "--version", "1.0.2", "--module", HOTUPDATE_1_0_1, "--key",
        (keys / "release.key").string()});
  WriteFile(VersionFolder("1.0.2").parent_path() / "version.txt",
            "[{\"channel\":" + std::to_string(kChannel) + ",\"version\":\"1.0.2\"}]\n");

  PlayerRun run = RunPlayer("other-channel");
  ExpectEntryOf(run, "1.0.0");
  EXPECT_TRUE(run.Has("the release statement is for channel " + std::to_string(kChannel + 1) + ", not " +
                      std::to_string(kChannel)))
      << run.output;
  EXPECT_EQ(Requests("/version/Android/1.0.2/hotupdatedll"), 0u);
  ExpectNoModuleStored();
}

TEST_F(LaunchTest, AScreenshotFrameTheRunNeverReachedFailsTheRun) {
  // The module quits after a few frames: a caller waiting for the picture of frame 100000 must not
  // be told all went well.
  StartServer();
  Publish({server().baseUrl()});
  std::vector<std::string> args = PlayerArgs();
  const fs::path shot = work / "never.png";
  args.insert(args.end(), {"--screenshot-at", "100000:" + shot.string()});
  ChildProcess player(args, work / "player-never.log");
  ChildProcess::Exit exit = player.Wait(kWatchdog);
  EXPECT_TRUE(exit.Exited(4)) << exit.Describe() << "\n" << player.output();
  EXPECT_NE(player.output().find("--screenshot-at 100000:" + shot.string() + ": the run ended after frame "),
            std::string::npos)
      << player.output();
  EXPECT_FALSE(fs::exists(shot));
}

// For CI: --require-update fails a run that took no update, and the start's summary says why. A
// release published for one platform is not found by a player run as another.
TEST_F(LaunchTest, RequireUpdateFailsARunThatTookNoUpdateAndTheSummarySaysWhy) {
  StartServer();
  Publish({server().baseUrl()});
  auto run = [&](const std::string& platform, const std::string& name) {
    std::vector<std::string> args = PlayerArgs();
    *(std::find(args.begin(), args.end(), "--platform") + 1) = platform;
    args.push_back("--require-update");
    ChildProcess player(args, work / ("player-" + name + ".log"));
    PlayerRun result;
    result.exit = player.Wait(kWatchdog);
    result.output = player.output();
    return result;
  };

  PlayerRun wrong = run("iOS", "ios");
  EXPECT_TRUE(wrong.exit.Exited(5)) << wrong.exit.Describe() << "\n" << wrong.output;
  EXPECT_TRUE(wrong.Has(PlayerRun::EntryLine("1.0.0"))) << wrong.output;
  EXPECT_TRUE(wrong.Has("update check: asked " + server().baseUrl() + " for channel 3 on iOS: no update: 404 at " +
                        server().baseUrl() + "/version/iOS/version.txt for platform iOS; ran the package's hotupdatedll"))
      << wrong.output;
  EXPECT_TRUE(wrong.Has("orvane-player: --require-update: no update was taken")) << wrong.output;

  PlayerRun right = run(kPlatform, "android");
  ExpectEntryOf(right, "1.0.1");
  EXPECT_TRUE(right.Has("for channel 3 on Android: took 1.0.1; ran the downloaded hotupdatedll of 1.0.1")) << right.output;

  // One set of names in every tool: the player refuses one the server's folders do not use.
  PlayerRun unknown = run("Linux", "linux");
  EXPECT_TRUE(unknown.exit.Exited(2)) << unknown.exit.Describe() << "\n" << unknown.output;
  EXPECT_TRUE(unknown.Has("orvane-player: unknown platform \"Linux\" (the names are OSX, StandaloneWindows64, "
                          "StandaloneLinux64, iOS, Android, WebGL)"))
      << unknown.output;
  ExpectDataFolderSound();
}

TEST_F(LaunchTest, OlderReleaseOfferedAfterANewerOneWasTakenIsRefused) {
  StartServer();
  Publish({server().baseUrl()});
  ExpectEntryOf(RunPlayer("newer"), "1.0.1");
  ASSERT_LT(Statement("1.0.0").released, Statement("1.0.1").released);
  WriteFile(VersionFolder("1.0.0").parent_path() / "version.txt",
            "[{\"channel\":" + std::to_string(kChannel) + ",\"version\":\"1.0.0\"}]\n");

  PlayerRun rollback = RunPlayer("rollback");

  ExpectEntryOf(rollback, "1.0.1");
  EXPECT_TRUE(rollback.Has("an older release is never taken again")) << rollback.output;
  // The statement is checked first: the refused release's manifest is not even fetched.
  EXPECT_GE(Requests("/version/Android/1.0.0/versions.csv.sig?"), 1u);
  EXPECT_EQ(Requests("/version/Android/1.0.0/versions.csv?"), 0u);
  EXPECT_EQ(Requests("/version/Android/1.0.0/hotupdatedll"), 0u);
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.1")));
  ExpectDataFolderSound();
}

// A start-screen bundle whose template nests 14,000 objects: refused when it is read (the
// reading recurses per level), and the launch goes on without a start screen.
TEST_F(LaunchTest, StartScreenNestedTooDeepIsRefusedAndTheLaunchGoesOn) {
  StartServer();
  Publish({server().baseUrl()});
  std::string tree;
  for (int i = 0; i < 14000; ++i) tree += R"({"name":"n","ui":true,"children":[)";
  tree += "{}";
  for (int i = 0; i < 14000; ++i) tree += "]}";
  WriteFile(package / "uigamestart",
            RawZip({{"bundle.json",
                     R"({"format":1,"assets":[{"name":"uigamestart","kind":"template","entry":"assets/uigamestart.json"}]})"},
                    {"assets/uigamestart.json", tree}}));

  PlayerRun run = RunPlayer("deep-start-screen");

  EXPECT_TRUE(run.Has("Template: uigamestart is not valid JSON (Json: nesting deeper than 512 levels)")) << run.output;
  ExpectEntryOf(run, "1.0.1");
  ExpectDataFolderSound();
}

// ---------------------------------------------------------------- faults that keep the local module

// A fault made on the published server tree; the first start must then run the package's 1.0.0.
struct ServerFault {
  const char* name;
  std::function<void(LaunchTest&)> apply;
  const char* logged;  // a line fragment the launcher logs for it ("" when none is specific)
};

// Test names carry the fault's name; so do failure messages.
void PrintTo(const ServerFault& fault, std::ostream* out) { *out << fault.name; }

class ServerFaultTest : public LaunchTest, public ::testing::WithParamInterface<ServerFault> {};

TEST_P(ServerFaultTest, FirstStartEndsInThePackageModuleAndARepairedServerUpdatesIt) {
  StartServer();
  Publish({server().baseUrl()});
  const ManifestRow packageRow = *FindRow(ReadFile(package / "versions.csv"), "hotupdatedll");
  const fs::path pristine = work / "pristine";
  fs::copy(serverRoot, pristine, fs::copy_options::recursive);
  GetParam().apply(*this);

  PlayerRun run = RunPlayer(GetParam().name);

  ExpectEntryOf(run, "1.0.0");
  if (*GetParam().logged) {
    EXPECT_TRUE(run.Has(GetParam().logged)) << run.output;
  }
  ExpectNoModuleStored();
  // The local manifest still describes the module in use, so a later start can update it.
  EXPECT_EQ(LocalModuleRow(data).md5, packageRow.md5);
  ExpectDataFolderSound();

  fs::remove_all(serverRoot / "version");
  fs::copy(pristine / "version", serverRoot / "version", fs::copy_options::recursive);
  PlayerRun repaired = RunPlayer(std::string(GetParam().name) + "-repaired");

  ExpectEntryOf(repaired, "1.0.1");
  ExpectDataFolderSound();
}

fs::path Version101(LaunchTest& t, const char* file) { return t.VersionFolder("1.0.1") / file; }

// The module bundle replaced by `bytes` on the server, its manifest row left as published.
void ReplaceModule(LaunchTest& t, const std::string& bytes) { WriteFile(Version101(t, "hotupdatedll"), bytes); }

// The module bundle replaced by `bytes`, and the manifest rewritten and signed to describe them.
void ReplaceModuleAndRow(LaunchTest& t, const std::string& bytes) {
  ReplaceModule(t, bytes);
  t.WriteSignedManifest("1.0.1", t.ManifestWithRow("1.0.1", "hotupdatedll", bytes));
}

const std::string kGarbage = "<html><body>502 Bad Gateway</body></html>\n\x01\x02\xff garbage";

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaultTest,
    ::testing::Values(
        ServerFault{"VersionListMissing",
                    [](LaunchTest& t) { fs::remove(t.VersionFolder("1.0.1").parent_path() / "version.txt"); }, ""},
        ServerFault{"VersionListGarbage",
                    [](LaunchTest& t) { WriteFile(t.VersionFolder("1.0.1").parent_path() / "version.txt", kGarbage); },
                    "version.txt ("},
        ServerFault{"ManifestMissing", [](LaunchTest& t) { fs::remove(Version101(t, "versions.csv")); }, ""},
        // Signed, so that it is the reading of the manifest that refuses it.
        ServerFault{"ManifestGarbage",
                    [](LaunchTest& t) { t.WriteSignedManifest("1.0.1", kGarbage + "\nnot,a\nmanifest\n"); },
                    "remote manifest unreadable"},
        ServerFault{"SignatureMissing", [](LaunchTest& t) { fs::remove(Version101(t, "versions.csv.sig")); },
                    "versions.csv.sig of 1.0.1: 404 at "},
        // A row added after signing: without the check the launch would take 1.0.1.
        ServerFault{"ManifestChangedAfterSigning",
                    [](LaunchTest& t) {
                      WriteFile(Version101(t, "versions.csv"), t.ServerManifest("1.0.1") + "extra.txt,00,1,1.0.1\n");
                    },
                    "the manifest does not match its signed release statement; refused"},
        ServerFault{"ManifestSignedWithAnotherKey",
                    [](LaunchTest& t) {
                      const fs::path otherKeys = t.work / "keys" / "other";
                      t.Tool({"keygen", "--out", otherKeys.string()});
                      WriteFile(Version101(t, "versions.csv.sig"),
                                t.Statement("1.0.1").Signed(LaunchTest::KeyOf(otherKeys / "release.key")));
                    },
                    "not signed by the release key config.bytes pins; refused"},
        // The old form: a bare signature of the manifest's bytes, by the right key.
        ServerFault{"BareSignatureWithoutStatement",
                    [](LaunchTest& t) {
                      const std::string text = t.ServerManifest("1.0.1");
                      WriteFile(Version101(t, "versions.csv.sig"),
                                Engine::SignEd25519(t.ReleaseKey(), std::span(reinterpret_cast<const uint8_t*>(
                                                                                  text.data()),
                                                                              text.size())));
                    },
                    "signed in the old form, without a release statement"},
        // Well signed statements of the right manifest that are not for this launch.
        ServerFault{"ReleaseExpired",
                    [](LaunchTest& t) {
                      Orvane::ReleaseStatement statement = t.Statement("1.0.1");
                      statement.expires = statement.released - 1;
                      t.WriteStatement("1.0.1", statement);
                    },
                    "the release expired at "},
        ServerFault{"StatementForAnotherVersion",
                    [](LaunchTest& t) {
                      Orvane::ReleaseStatement statement = t.Statement("1.0.1");
                      statement.version = "1.0.2";
                      t.WriteStatement("1.0.1", statement);
                    },
                    "the release statement is for version \"1.0.2\"; refused"},
        ServerFault{"StatementForAnotherPlatform",
                    [](LaunchTest& t) {
                      Orvane::ReleaseStatement statement = t.Statement("1.0.1");
                      statement.platform = "iOS";
                      t.WriteStatement("1.0.1", statement);
                    },
                    "the release statement is for platform \"iOS\", not Android; refused"},
        ServerFault{"ModuleMissing", [](LaunchTest& t) { fs::remove(Version101(t, "hotupdatedll")); },
                    "hotupdatedll重试下载"},
        // Garbage that its (re-signed) row describes exactly: the bundle itself does not open.
        ServerFault{"ModuleGarbage", [](LaunchTest& t) { ReplaceModuleAndRow(t, kGarbage); },
                    "hotupdatedll from "},
        // A bundle that would open and run 1.0.1, but is not the one its row describes.
        ServerFault{"ModuleMd5DiffersAtTheSameSize",
                    [](LaunchTest& t) { ReplaceModule(t, SameSizeOtherBundle(t.ServerModule("1.0.1"))); },
                    "do not match the manifest row"},
        ServerFault{"ModuleLargerThanItsRow",
                    [](LaunchTest& t) { ReplaceModule(t, t.ServerModule("1.0.1") + std::string(4096, 'x')); },
                    "hotupdatedll重试下载"},
        ServerFault{"ModuleCutShort",
                    [](LaunchTest& t) {
                      const std::string bundle = t.ServerModule("1.0.1");
                      ReplaceModule(t, bundle.substr(0, bundle.size() / 2));
                    },
                    "do not match the manifest row"}),
    [](const ::testing::TestParamInfo<ServerFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Integration
