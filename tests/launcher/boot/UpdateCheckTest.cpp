// The update check against a real server: the addresses it asks for, the version it picks, the
// signed manifest it trusts, the decision it takes and how failures move it on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "BootFixture.h"
#include "engine/anim/Random.h"
#include "engine/core/Scene.h"
#include "engine/net/Transport.h"
#include "launcher/net/HttpTool.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::Manifest;
using BootTest::UpdateServer;

namespace {

// Adds two clock helpers to the launch fixture. Addresses carry a time stamp in their query, and
// the tests check it against the system clock read here, independently of the launcher.
class UpdateCheckTest : public LaunchFixture {
 protected:
  static int64_t SystemSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  }
  // The decimal time stamp that ends `text` after `prefix`; -1 when the text is not so.
  static int64_t StampAfter(const std::string& text, const std::string& prefix) {
    // A text that is nothing but the prefix is turned away here, so the conversion below is never
    // given an empty string.
    if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) return -1;
    const std::string digits = text.substr(prefix.size());
    // Digits only: a sign, a blank or a further query parameter after the stamp gives -1, which
    // then fails the caller's lower bound.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(digits);
  }
};

// Pins the address as plain concatenation: base, "/version/", platform folder. Nothing is
// normalised, so "cu/" gives "cu//version". The fixture's server is not needed, since only the
// returned text is compared.
TEST_F(UpdateCheckTest, RemotePlatformPathAppendsToTheBaseAsGiven) {
  LoadHotDataDll* launcher = Launch();
  EXPECT_EQ(launcher->GetRemotePlatformPath("http://127.0.0.1:1/cu/"), "http://127.0.0.1:1/cu//version/StandaloneLinux64")
      << "a base ending in / keeps both slashes";
  // Without an argument the method builds on remoteUrl; with one, the argument wins and remoteUrl
  // is ignored, as the third check shows.
  launcher->remoteUrl = "http://127.0.0.1:1/r";
  EXPECT_EQ(launcher->GetRemotePlatformPath(), "http://127.0.0.1:1/r/version/StandaloneLinux64");
  EXPECT_EQ(launcher->GetRemotePlatformPath("http://127.0.0.1:1/other"), "http://127.0.0.1:1/other/version/StandaloneLinux64");
  // The platform is global state. It is set back at the end because other tests expect the
  // StandaloneLinux64 folder.
  Platform::platform(RuntimePlatform::Android);
  EXPECT_EQ(launcher->GetRemotePlatformPath(), "http://127.0.0.1:1/r/version/Android");
  Platform::platform(RuntimePlatform::LinuxPlayer);
}

TEST_F(UpdateCheckTest, TimeStampIsWholeUnixSecondsAndEqualWithinASecond) {
  // Two stamps taken between two readings of the system clock in the same second equal it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The outer readings bracket the two stamps. If both show the same second, the stamps must
    // show it too, which allows an exact comparison without a tolerance.
    int64_t before = SystemSeconds();
    int64_t a = LoadHotDataDll::GetTimeRandom();
    int64_t b = LoadHotDataDll::GetTimeRandom();
    int64_t after = SystemSeconds();
    if (before != after) continue;  // a second boundary fell in between: take the next second
    EXPECT_EQ(a, before);
    EXPECT_EQ(b, before);
    return;
  }
  FAIL() << "no attempt stayed within one second";
}

// Compares the request targets as the server received them with the lines the launcher logged. The
// manifest row describes the local bundle, so the check runs through its documents without a
// module download.
TEST_F(UpdateCheckTest, AddressesTheServerReceives) {
  StandardSetUp();
  Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", localBundle, "1.0.1"}}));
  // Read before the launch and again after the hand-over, so each stamp must lie between the two
  // readings however long the check took.
  const int64_t before = SystemSeconds();
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  const int64_t after = SystemSeconds();
  const std::string folder = UpdateServer::Folder();

  struct Expected {
    // An empty logged text means that no log line is checked for that file, as for the signature.
    const char* file;
    std::string targetPrefix;  // the time stamp follows
    std::string logged;        // the launcher's log line: the address without its query
  };
  const std::string base = server.Base() + "/version/StandaloneLinux64/";
  const Expected expected[] = {
      {"init/config.txt", folder + "init/config.txt?time=", "GetInitInfo:" + base + "init/config.txt"},
      {"version.txt", folder + "version.txt?time=", "RequestRemoteVersion:" + base + "version.txt"},
      // The blanks around "=" go out percent-encoded: curl refuses an address holding a blank.
      {"1.0.1/versions.csv", folder + "1.0.1/versions.csv?time%20=%20", "getremoteVersionInfo:" + base + "1.0.1/versions.csv"},
      {"1.0.1/versions.csv.sig", folder + "1.0.1/versions.csv.sig?time=", ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    std::vector<std::string> targets = server.Targets(e.file);
    // Exactly one request per file: a retry would show up here as a second target.
    ASSERT_EQ(targets.size(), 1u);
    ASSERT_EQ(targets[0].rfind(e.targetPrefix, 0), 0u) << targets[0];
    int64_t stamp = StampAfter(targets[0], e.targetPrefix);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    if (!e.logged.empty()) {
      std::vector<std::string> lines = Lines(e.logged);
      ASSERT_EQ(lines.size(), 1u) << "log line " << e.logged;
      // The whole line is compared, so a time stamp or any other query text after the address
      // would fail the test.
      EXPECT_EQ(lines[0], e.logged);
    }
  }
}

TEST_F(UpdateCheckTest, BaseEndingInSlashKeepsTwoSlashesInTheRequests) {
  StandardSetUp();
  // The configured base already ends in a slash, and the request must still carry "//version", the
  // same rule GetRemotePlatformPath follows.
  WriteConfig({{"updateUrls", {server.Base() + "/"}}});
  Launch();
  // Stops as soon as the version list has been asked for. What the server answers, and which
  // module runs, plays no part here.
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] {
    for (const auto& r : server.Requests())
      if (r.target.rfind("/ClientUpdate//version/StandaloneLinux64/version.txt?time=", 0) == 0) return true;
    return false;
  })) << "the version list is asked for at base + \"/version/\"";
}

// The order of the list decides, not the size of the number. With channel 5, the entries 5:1.0.3,
// 7:2.0.0, 5:1.0.2 give 1.0.3 because it comes first; a list with only channels 7 and 8 falls back
// to its last entry, 3.0.0.
TEST_F(UpdateCheckTest, VersionChoiceForTheChannel) {
  struct Case {
    const char* name;
    const char* list;
    std::string chosen;
  };
  const Case cases[] = {
      {"first entry of the channel", R"([{"channel":5,"version":"1.0.3"},{"channel":7,"version":"2.0.0"},{"channel":5,"version":"1.0.2"}])", "1.0.3"},
      {"no entry for the channel: the last entry", R"([{"channel":7,"version":"2.0.0"},{"channel":8,"version":"3.0.0"}])", "3.0.0"},
      {"an empty version: the manifest beside the version list", R"([{"channel":5,"version":""}])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    server.Put("version.txt", c.list);
    // An empty version names no folder: the path is "versions.csv" and not "/versions.csv". The
    // statement below is then signed for the empty version as well.
    const std::string manifestPath = c.chosen.empty() ? "versions.csv" : c.chosen + "/versions.csv";
    // The row holds the local bundle, so the manifest asks for no download and the outcome depends
    // on the version choice alone.
    server.Put(manifestPath, Manifest("x", {{"hotupdatedll", localBundle, "1.0.0"}}));
    server.Put(manifestPath + ".sig", BootTest::Statement(c.chosen, Manifest("x", {{"hotupdatedll", localBundle, "1.0.0"}})));
    const std::string logged = "getremoteVersionInfo:" + server.Base() + "/version/StandaloneLinux64/" + manifestPath;
    // The server and the log keep counting through the loop, so each case compares with the
    // numbers it started from.
    const size_t before = server.Count(manifestPath), loggedBefore = Lines(logged).size();
    LoadHotDataDll* launcher = Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(launcher->latestVersion, c.chosen);
    EXPECT_EQ(server.Count(manifestPath) - before, 1u) << "manifest asked for once";
    EXPECT_EQ(Lines(logged).size() - loggedBefore, 1u) << logged;
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    EXPECT_EQ(HandedImage(), localImage);
    Restart();
  }
}

// The first check leaves latestVersion at 1.0.3. The second walks the same list, skips the entry
// equal to it and the one for channel 7, and so arrives at 1.0.2.
TEST_F(UpdateCheckTest, SecondCheckPassesOverTheCurrentVersion) {
  StandardSetUp();
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.3"},{"channel":7,"version":"2.0.0"},{"channel":5,"version":"1.0.2"}])");
  // Both manifests describe the local bundle, so each check ends by running the local module and
  // adds one run line.
  for (const char* v : {"1.0.3", "1.0.2"}) Release(v, Manifest(v, {{"hotupdatedll", localBundle, "1.0.0"}}));
  LoadHotDataDll* launcher = Launch();
  ASSERT_TRUE(WaitForHandOver());
  ASSERT_EQ(launcher->latestVersion, "1.0.3");
  launcher->StartCheckUpdate();
  // The hand-over has already happened once, so the end of the second check is recognised by the
  // second run line.
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return RunLines().size() == 2; }));
  EXPECT_EQ(launcher->latestVersion, "1.0.2");
  EXPECT_EQ(server.Count("1.0.2/versions.csv"), 1u);
}

TEST_F(UpdateCheckTest, FailedNewestManifestIsAskedForAgainNotAnOlderRelease) {
  // 1.0.3 is the channel's newest release, 1.0.2 an older one with a module of its own. However
  // 1.0.3's manifest fails, the check never walks back to 1.0.2.
  enum class Fault { ManifestGone, SignatureGone, ManifestBusy, ManifestBusyOnce };
  struct Case {
    const char* name;
    Fault fault;
    size_t manifestRequests;  // of 1.0.3
    bool downloads;           // 1.0.3's module is downloaded in the end
  };
  const Case cases[] = {
      {"its manifest is gone (404): an answer, not asked again; the local module", Fault::ManifestGone, 1, false},
      {"its statement is gone (404): the manifest is not even asked for", Fault::SignatureGone, 0, false},
      {"its manifest's server is busy (503): retried to the limit, then the local module", Fault::ManifestBusy, 21, false},
      {"its manifest's server is busy once: taken on the retry", Fault::ManifestBusyOnce, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    server.Put("version.txt", R"([{"channel":5,"version":"1.0.3"},{"channel":5,"version":"1.0.2"}])");
    const std::string newest = Manifest("1.0.3", {{"hotupdatedll", remoteBundle, "1.0.3"}});
    Release("1.0.3", newest);
    server.Put("1.0.3/hotupdatedll", remoteBundle);
    Release("1.0.2", Manifest("1.0.2", {{"hotupdatedll", remoteBundle, "1.0.2"}}));
    server.Put("1.0.2/hotupdatedll", remoteBundle);
    if (c.fault == Fault::SignatureGone) server.Put("1.0.3/versions.csv.sig", "gone", 404);
    if (c.fault == Fault::ManifestGone) server.Put("1.0.3/versions.csv", "gone", 404);
    if (c.fault == Fault::ManifestBusy || c.fault == Fault::ManifestBusyOnce) server.Put("1.0.3/versions.csv", "busy", 503);
    if (c.fault == Fault::ManifestBusyOnce)  // the first request is answered 503, the next ones with the manifest
      server.OnRequest("1.0.3/versions.csv", [this, newest] { server.Put("1.0.3/versions.csv", newest); });
    const size_t manifests = server.Count("1.0.3/versions.csv"), modules = server.Count("1.0.3/hotupdatedll");
    LoadHotDataDll* launcher = Launch();
    ASSERT_TRUE(WaitForHandOver(0.1));  // the retries' pauses grow: larger frames
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    EXPECT_EQ(server.Count("1.0.3/versions.csv") - manifests, c.manifestRequests);
    EXPECT_EQ(server.Count("1.0.2/versions.csv"), 0u) << "the older release is never asked for";
    EXPECT_EQ(server.Count("1.0.2/hotupdatedll"), 0u);
    EXPECT_EQ(launcher->latestVersion, c.downloads ? "1.0.3" : "") << "published only for a release taken";
    EXPECT_EQ(server.Count("1.0.3/hotupdatedll") - modules, c.downloads ? 1u : 0u);
    EXPECT_EQ(HandedImage(), c.downloads ? remoteImage : localImage);
    server.OnRequest("1.0.3/versions.csv", nullptr);
    Restart();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
  }
}

TEST_F(UpdateCheckTest, UnusableVersionListCountsAsAFailedList) {
  struct Case {
    const char* name;
    const char* list;
    bool urlList;          // config names "updateUrls"; otherwise only "updateUrl"
    size_t listRequests;   // each URL once; without a list 1 + 20 retries
  };
  const Case cases[] = {
      {"not JSON", "<html>busy</html>", true, 1},
      {"JSON broken after a secret", R"([{"channel":5,"version":"1.0.1","note":"s3cret-token" x}])", true, 1},
      {"an empty list", "[]", true, 1},
      {"a channel as text", R"([{"channel":"5","version":"1.0.1"}])", true, 1},
      {"an empty list, no URL list: retried up to the limit", "[]", false, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    if (!c.urlList) WriteConfig({{"updateUrls", nlohmann::json::array()}, {"updateUrl", server.Base()}});
    server.Put("version.txt", c.list);
    const size_t before = server.Count("version.txt");
    Launch();
    ASSERT_TRUE(WaitForHandOver(0.1));  // the retries' pauses grow: larger frames
    EXPECT_EQ(server.Count("version.txt") - before, c.listRequests);
    EXPECT_EQ(HandedImage(), localImage) << "the local module";
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    Restart();
  }
  for (const auto& r : server.Requests()) EXPECT_EQ(r.path.find("versions.csv"), std::string::npos) << r.target;
  EXPECT_TRUE(Lines("s3cret-token").empty()) << "the server's text is not quoted into the log";
  EXPECT_FALSE(Lines("version.txt (57 bytes) is no version list").empty());
}

TEST_F(UpdateCheckTest, VersionThatIsNoPlainFolderNameIsRefused) {
  // From the version list the whole list is unusable (the local module runs); from the module's
  // manifest row the download is refused. The refusal names the text with its control characters
  // escaped.
  struct Case {
    const char* name;
    std::string json;    // the version as a JSON string
    std::string logged;  // as the refusal shows it
    bool inRowToo;       // a manifest row can hold it (its reader ends a row at a line break)
  };
  const Case cases[] = {
      {"a slash", R"("1.0/x")", "1.0/x", true},
      {"a parent folder", R"("..")", "..", true},
      {"CR LF", R"("1.0.1\r\nforged line")", R"(1.0.1\r\nforged line)", false},
      {"LF", R"("1.0.1\n")", R"(1.0.1\n)", false},
      {"ESC", R"("1.0.1\u001b[2J")", R"(1.0.1\x1b[2J)", true},
      {"NUL", R"("1.0.1\u0000x")", R"(1.0.1\x00x)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool inRow : {false, true}) {
      if (inRow && !c.inRowToo) continue;
      SCOPED_TRACE(inRow ? "the module row's version" : "the version list");
      StandardSetUp();
      const std::string version = nlohmann::json::parse(c.json).get<std::string>();
      std::string refusal;
      if (inRow) {
        ReleaseRemoteModule();
        Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", remoteBundle, version}}));
        refusal = "hotupdatedll: refused row version \"" + c.logged + "\"";
      } else {
        server.Put("version.txt", R"([{"channel":5,"version":)" + c.json + "}]");
        refusal = "version.txt: refused version \"" + c.logged + "\"";
      }
      const size_t before = Logged(refusal).size(), requestsBefore = server.Requests().size();
      LoadHotDataDll* launcher = Launch();
      ASSERT_TRUE(WaitForHandOver());
      EXPECT_EQ(Logged(refusal).size() - before, 1u) << refusal;
      EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
      EXPECT_EQ(HandedImage(), localImage);
      EXPECT_EQ(launcher->latestVersion, inRow ? "1.0.1" : "") << "a refused version is never taken";
      const std::vector<UpdateServer::Request> requests = server.Requests();
      for (size_t i = requestsBefore; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].path.find("hotupdatedll"), std::string::npos) << requests[i].target;
        if (!inRow) {
          EXPECT_EQ(requests[i].path.find("versions.csv"), std::string::npos) << requests[i].target;
        }
      }
      Restart();
      std::filesystem::remove_all(data);
      std::filesystem::create_directories(data);
    }
  }
}

// The document's content must stay out of the log; only its size is reported. The line breaks in
// the sample count towards that size, and if logged they would split the line.
TEST_F(UpdateCheckTest, StartUpDocumentIsLoggedByItsLengthOnly) {
  StandardSetUp();
  const std::string document = "{\"logo\":\"token-7f3a\",\r\n\"notice\":\"seen by nobody\"}\n";
  server.Put("init/config.txt", document);
  LoadHotDataDll* launcher = Launch();
  const std::string logged = "GetInitInfo: start-up document of " + std::to_string(document.size()) + " bytes";
  // Waits for the log line and not for the hand-over, because the start-up document is fetched
  // beside the update check and may finish after it.
  ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return !Lines(logged).empty(); })) << logged;
  EXPECT_EQ(Lines(logged).front(), logged);
  ASSERT_TRUE(launcher->initInfo);
  EXPECT_EQ(launcher->initInfo->logo, "token-7f3a");
  // One part is a value and the other a key, so neither a parsed field nor the raw text may turn
  // up in a log line.
  for (const char* part : {"token-7f3a", "notice"}) EXPECT_TRUE(Lines(part).empty()) << part;
}

TEST_F(UpdateCheckTest, UpdateDecisionOnASignedManifest) {
  enum class Sig { Good, Bad, Missing };
  struct Case {
    const char* name;
    std::vector<BootTest::Row> rows;  // the remote manifest of 1.0.1 ("local"/"remote" bundles below)
    Sig sig;
    nlohmann::json config;
    std::string modulePath;  // where the module is downloaded from; empty: no download
    size_t manifestRequests;
  };
  const std::string local = localBundle, remote = remoteBundle;
  const Case cases[] = {
      {"same MD5, another version: the local module", {{"hotupdatedll", local, "1.0.1"}}, Sig::Good, {}, "", 1},
      {"no module row: the local module", {{"content/a.bytes", "abc", "1.0.1"}}, Sig::Good, {}, "", 1},
      {"another MD5: from the row version's folder", {{"hotupdatedll", remote, "12"}}, Sig::Good, {}, "12/hotupdatedll", 1},
      {"another MD5, empty row version: from latestVersion's folder", {{"hotupdatedll", remote, ""}}, Sig::Good, {}, "1.0.1/hotupdatedll", 1},
      // A statement that is refused is not a reason to ask again, and its manifest is not fetched.
      {"bad signature: refused once, then the local module", {{"hotupdatedll", remote, ""}}, Sig::Bad, {}, "", 0},
      {"no statement (404): the local module", {{"hotupdatedll", remote, ""}}, Sig::Missing, {}, "", 0},
      {"no release key: refused", {{"hotupdatedll", remote, ""}}, Sig::Good, {{"releaseKey", ""}}, "", 0},
      {"a key that did not sign it: refused", {{"hotupdatedll", remote, ""}}, Sig::Good,
       {{"releaseKey", Engine::GenerateEd25519KeyPair().publicKeyBase64}}, "", 0},
      {"unsigned updates allowed: taken without a signature", {{"hotupdatedll", remote, ""}}, Sig::Missing,
       {{"allowUnsignedUpdates", true}}, "1.0.1/hotupdatedll", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    WriteConfig(c.config.is_null() ? nlohmann::json::object() : c.config);
    const std::string manifest = Manifest("1.0.1", c.rows);
    server.Put("1.0.1/versions.csv", manifest);
    if (c.sig == Sig::Good) server.Put("1.0.1/versions.csv.sig", BootTest::Statement("1.0.1", manifest));
    if (c.sig == Sig::Bad) {
      // The statement changed after signing: a later release time.
      std::string statement = BootTest::Statement("1.0.1", manifest);
      const size_t digit = statement.find("\"released\":") + 11;
      statement[digit] = statement[digit] == '9' ? '8' : '9';
      server.Put("1.0.1/versions.csv.sig", statement);
    }
    if (c.sig == Sig::Missing) server.Put("1.0.1/versions.csv.sig", "", 404);
    for (const char* folder : {"12", "1.0.1"}) server.Put(std::string(folder) + "/hotupdatedll", remote);
    const size_t manifestsBefore = server.Count("1.0.1/versions.csv");
    const size_t sigsBefore = server.Count("1.0.1/versions.csv.sig");
    const size_t modules12 = server.Count("12/hotupdatedll"), modules101 = server.Count("1.0.1/hotupdatedll");
    const size_t downloadsBefore = modules12 + modules101;
    LoadHotDataDll* launcher = Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    EXPECT_EQ(server.Count("1.0.1/versions.csv") - manifestsBefore, c.manifestRequests);
    const size_t downloads = server.Count("12/hotupdatedll") + server.Count("1.0.1/hotupdatedll") - downloadsBefore;
    if (c.modulePath.empty()) {
      EXPECT_EQ(downloads, 0u);
      EXPECT_EQ(HandedImage(), localImage);
    } else {
      EXPECT_EQ(downloads, 1u);
      EXPECT_EQ(server.Count(c.modulePath) - (c.modulePath == "12/hotupdatedll" ? modules12 : modules101), 1u);
      EXPECT_EQ(HandedImage(), remoteImage);
    }
    if (c.manifestRequests == 0) {
      EXPECT_EQ(launcher->remoteVersionInfo, nullptr) << "a refused manifest is never used";
    }
    EXPECT_EQ(server.Count("1.0.1/versions.csv.sig") - sigsBefore, c.config.contains("allowUnsignedUpdates") ? 0u : 1u)
        << "the statement is asked for once, before the manifest";
    Restart();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
  }
}

TEST_F(UpdateCheckTest, ReleaseStatementMustNameThisReleaseUnexpiredAndNoOlderThanTheNewestTaken) {
  using Orvane::ReleaseStatement;
  const std::string newestPath = data + "/newest-release.sig";
  // The newest release taken before: 0.9, released an hour ago.
  const int64_t hourAgo = BootTest::Now() - 3600;
  const std::string storedNewest =
      BootTest::Statement("0.9", "0.9\n", [hourAgo](ReleaseStatement& s) { s.released = hourAgo; });
  struct Case {
    const char* name;
    std::function<std::string(const std::string& manifest)> statement;  // versions.csv.sig of 1.0.1
    const char* logged;  // "" for a manifest that is taken
    bool newest = false;  // taken, and stored as the newest release taken
  };
  auto edited = [](std::function<void(ReleaseStatement&)> edit) {
    return [edit](const std::string& manifest) { return BootTest::Statement("1.0.1", manifest, edit); };
  };
  const Case cases[] = {
      {"released after the newest taken: taken", edited({}), "", true},
      {"released with the newest taken: taken", edited([hourAgo](ReleaseStatement& s) { s.released = hourAgo; }), ""},
      {"line ends turned into CR LF on the way: taken",
       [](const std::string& manifest) {
         std::string text = BootTest::Statement("1.0.1", manifest);
         for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
         return text;
       },
       "", true},
      {"released before the newest taken: a rollback",
       edited([hourAgo](ReleaseStatement& s) { s.released = hourAgo - 1; }),
       "versions.csv of 1.0.1: released at "},
      {"for another version", edited([](ReleaseStatement& s) { s.version = "1.0.0"; }),
       "the release statement is for version \"1.0.0\"; refused"},
      {"for another platform", edited([](ReleaseStatement& s) { s.platform = "Android"; }),
       "the release statement is for platform \"Android\", not StandaloneLinux64; refused"},
      {"expired", edited([](ReleaseStatement& s) { s.expires = BootTest::Now() - 1; }), "the release expired at "},
      // A device clock a little behind is allowed for; a release time far ahead would floor every
      // honest release after it.
      {"released an hour ahead of the clock: taken", edited([](ReleaseStatement& s) { s.released = BootTest::Now() + 3600; }),
       "", true},
      {"released two days ahead of the clock", edited([](ReleaseStatement& s) { s.released = BootTest::Now() + 2 * 86400; }),
       "more than 24 h after the device's clock"},
      {"of other manifest bytes",
       [](const std::string& manifest) { return BootTest::Statement("1.0.1", manifest + "extra.txt,00,1\n"); },
       "the manifest does not match its signed release statement; refused"},
      {"the old form, a bare signature of the manifest",
       [](const std::string& manifest) {
         return Engine::SignEd25519(BootTest::ReleaseKeys().privateKeyBase64, BootTest::AsBytes(manifest));
       },
       "signed in the old form, without a release statement"},
      {"of an unknown format", edited([](ReleaseStatement& s) { s.format = 4; }), "unknown format 4"},
      // A beta of channel 2 listed in channel 5's version list is not channel 5's release.
      {"for another channel", edited([](ReleaseStatement& s) { s.channel = 2; }),
       "the release statement is for channel 2, not 5; refused"},
      {"of the format without a channel",
       edited([](ReleaseStatement& s) {
         s.format = ReleaseStatement::FormatWithoutChannel;
         s.channel.reset();
       }),
       "names no channel (an older format)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    TestSupport::WriteFile(newestPath, storedNewest);
    const std::string manifest = Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}});
    const std::string statement = c.statement(manifest);
    server.Put("1.0.1/versions.csv", manifest);
    server.Put("1.0.1/versions.csv.sig", statement);
    server.Put("1.0.1/hotupdatedll", remoteBundle);
    const size_t modules = server.Count("1.0.1/hotupdatedll"), logged = Lines(c.logged).size();
    const size_t manifests = server.Count("1.0.1/versions.csv");
    LoadHotDataDll* launcher = Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    // A refusal is not a reason to ask again: a manifest is fetched at most once in a start (and
    // not at all once its statement is refused).
    EXPECT_LE(server.Count("1.0.1/versions.csv") - manifests, 1u);
    const bool taken = !*c.logged;
    EXPECT_EQ(HandedImage(), taken ? remoteImage : localImage);
    EXPECT_EQ(server.Count("1.0.1/hotupdatedll") - modules, taken ? 1u : 0u);
    if (taken) {
      // A newer release becomes the newest taken; one released with it leaves the record alone.
      EXPECT_EQ(TestSupport::ReadFile(newestPath), c.newest ? statement : storedNewest);
    } else {
      EXPECT_GT(Lines(c.logged, LogType::Error).size(), logged) << c.logged;
      EXPECT_EQ(launcher->remoteVersionInfo, nullptr) << "a refused manifest is never used";
      EXPECT_EQ(TestSupport::ReadFile(newestPath), storedNewest);
    }
    Restart();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
  }
}

// Goes through two real starts, where the stored statement comes from the launcher itself and is
// not written by the test.
TEST_F(UpdateCheckTest, NewestReleaseTakenFloorsTheNextStarts) {
  // 1.0.2 is taken; a later start offered 1.0.1 (released before it) keeps the stored module.
  StandardSetUp();
  const std::string newer = Manifest("1.0.2", {{"hotupdatedll", remoteBundle, "1.0.2"}});
  server.Put("1.0.2/versions.csv", newer);
  server.Put("1.0.2/versions.csv.sig", BootTest::Statement("1.0.2", newer));
  server.Put("1.0.2/hotupdatedll", remoteBundle);
  // This row differs from the stored module, so accepting the older release would lead to a
  // download of 1.0.1, which the count at the end rules out.
  const std::string older = Manifest("1.0.1", {{"hotupdatedll", localBundle, "1.0.1"}});
  server.Put("1.0.1/versions.csv", older);
  server.Put("1.0.1/versions.csv.sig",
             BootTest::Statement("1.0.1", older, [](Orvane::ReleaseStatement& s) { s.released -= 3600; }));
  server.Put("1.0.1/hotupdatedll", localBundle);
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.2"}])");
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  ASSERT_EQ(HandedImage(), remoteImage);

  // The persistent folder is deliberately left as it is here: the module and the statement stored
  // by the first start are what the second one depends on.
  Restart();
  server.Put("version.txt", R"([{"channel":5,"version":"1.0.1"}])");
  LoadHotDataDll* launcher = Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(HandedImage(), remoteImage) << "the stored 1.0.2 module, not the older release's";
  EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), 0u);
  EXPECT_EQ(launcher->remoteVersionInfo, nullptr);
  EXPECT_FALSE(Lines("an older release is never taken again", LogType::Error).empty());
}

TEST_F(UpdateCheckTest, DeadFirstBaseUrlMovesEverythingToTheSecond) {
  StandardSetUp();
  ReleaseRemoteModule();
  const std::string dead = "http://127.0.0.1:" + std::to_string(BootTest::UnusedPort()) + "/ClientUpdate";
  WriteConfig({{"updateUrls", {dead, server.Base()}}});
  LoadHotDataDll* launcher = Launch();
  // The start-up document retries after 0.05 s of game time at the earliest and each attempt sets
  // remoteUrl back from the configuration; small frames keep the check well inside the first pause.
  ASSERT_TRUE(WaitForHandOver(0.001));
  EXPECT_EQ(launcher->checkValidRmoveUrlIndex, 1);
  EXPECT_EQ(launcher->remoteUrl, server.Base());
  EXPECT_EQ(server.Count("version.txt"), 1u);
  // The statement, the manifest and the module all from the server that answered.
  EXPECT_EQ(server.Count("1.0.1/versions.csv.sig"), 1u);
  EXPECT_EQ(server.Count("1.0.1/versions.csv"), 1u);
  EXPECT_EQ(server.Count("1.0.1/versions.csv"), 1u);
  EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), 1u);
  EXPECT_EQ(HandedImage(), remoteImage);
}

TEST_F(UpdateCheckTest, EndlessDocumentIsAFailedRequest) {
  // The server sends each of these documents without end; the time-out is put far beyond the
  // watchdog, so only the document's size limit can end the transfer.
  struct Case {
    const char* name;
    const char* endless;
    std::string logged;     // a line the failure logs; empty: none
    size_t manifestRequests;
  };
  const Case cases[] = {
      {"the version list: the local module", "version.txt", "", 0},
      {"the start-up document: retried", "init/config.txt",
       "retry GetInitInfo error = WebRequest: body exceeds maxBytes (1048576 bytes)", 1},
      // Too long is an answer: it would be as long when asked again.
      {"the statement: refused once, the manifest not fetched", "1.0.1/versions.csv.sig",
       "versions.csv.sig of 1.0.1: " + server.Base() + "/version/StandaloneLinux64/1.0.1/versions.csv.sig sent more than "
       "65536 bytes", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", localBundle, "1.0.1"}}));
    server.PutEndless(c.endless);
    Orvane::HttpTool::Instance()->timeOut = 600;
    const size_t streamedBefore = server.streamedBytes();
    const size_t manifestsBefore = server.Count("1.0.1/versions.csv");
    const size_t loggedBefore = c.logged.empty() ? 0 : Lines(c.logged).size();
    Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    EXPECT_EQ(HandedImage(), localImage);
    EXPECT_EQ(server.Count("1.0.1/versions.csv") - manifestsBefore, c.manifestRequests);
    if (!c.logged.empty()) {
      // The start-up document runs beside the check: its answer may come after the hand-over.
      EXPECT_TRUE(EngineTest::RunFramesUntil([&] { return Lines(c.logged).size() > loggedBefore; })) << c.logged;
    }
    // What the server got out before the transfer was stopped: the limit plus what the sockets
    // buffer, per request.
    const size_t requests = std::max<size_t>(c.manifestRequests, 1);
    EXPECT_LT(server.streamedBytes() - streamedBefore, requests * (16u << 20));
    Restart();
  }
}

TEST_F(UpdateCheckTest, StartUpDocumentRetriesBackOffWithJitterUpToTheCap) {
  StandardSetUp();
  server.Put("init/config.txt", "busy", 503);
  // A fixed seed makes the drawn pauses repeatable.
  Random::InitState(20261223);
  // A copy taken after seeding and before the launch, so it gives the same sequence as the
  // launcher's generator without advancing it. This holds as long as nothing else draws from that
  // generator meanwhile.
  RandomGenerator replay = Random::generator();  // the jitter the launcher will draw
  Launch();
  // Frames of a fixed length on the manual clock; the transport is waited on only while a request
  // is in flight, so the pauses cost no wall-clock time.
  const double frame = 0.02;
  // The pause before jitter doubles from 0.1 s: the ninth is 0.1 * 2^8 = 25.6 s, and the tenth
  // would be 51.2 s but is capped at 30. The last entry shows that it stays there.
  const float nominal[] = {0.1f, 0.2f, 0.4f, 0.8f, 1.6f, 3.2f, 6.4f, 12.8f, 25.6f, 30.f, 30.f};
  const size_t failures = std::size(nominal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Runs until one failure more than there are pauses, so that the attempt ending the last pause
  // is in the log too.
  while (Lines("retry GetInitInfo error = ").size() <= failures) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "watchdog";
    // The clock moves only with the steps. Waiting for the answer here keeps the loop from
    // spending many game frames while a request is still on its way.
    if (Transport::Instance().Active() > 0) Transport::Instance().Wait(10);
    Application::Step(frame);
  }
  // The frames of each failure and of the attempt that follows it.
  std::vector<int64_t> failed, asked;
  for (const LogEntry& e : Logs()) {
    if (e.message.rfind("retry GetInitInfo error = ", 0) == 0) failed.push_back(e.frame);
    if (e.message.rfind("GetInitInfo:", 0) == 0) asked.push_back(e.frame);
  }
  // The loop below reads asked[i + 1], so the 11 pauses need 12 attempts.
  ASSERT_GT(asked.size(), failures);
  for (size_t i = 0; i < failures; ++i) {
    SCOPED_TRACE("pause " + std::to_string(i + 1));
    // One draw for each failure, in the same order as the launcher, scales the pause by 0.5 to 1.
    // A nominal 0.4 s with a factor of 0.75 gives 0.3 s, or 15 frames of 0.02 s.
    const double pause = nominal[i] * replay.Range(0.5f, 1.f);
    // Failure and next attempt are both known by frame number, so the wait is a whole number of
    // frames and may exceed the pause by less than one.
    const double waited = static_cast<double>(asked[i + 1] - failed[i]) * frame;
    EXPECT_GE(waited + 1e-6, pause) << "never shorter than the drawn pause";
    EXPECT_LT(waited, pause + frame + 1e-6) << "resumed in the first frame after it";
    // Independent of the replayed generator: the wait lies between half and the whole of the
    // nominal pause, for example 15 to 30 s at the cap, plus at most a frame.
    EXPECT_GE(waited + 1e-6, nominal[i] / 2);
    EXPECT_LE(waited, nominal[i] + frame + 1e-6);
  }
}

TEST_F(UpdateCheckTest, LauncherDestroyedWhileItsRequestsAreInFlightIsLeftAlone) {
  // The start-up document (answered 404, whose error callback would retry) and the version list
  // (answered with a release, whose callback would go on to the manifest) are held on the server
  // until the launcher is gone; then their callbacks run and must touch nothing of it.
  struct Gate {
    std::promise<void> opened;
    // Shared, because two handlers on the server's threads wait for the same event; a plain future
    // could be waited on by one owner only.
    std::shared_future<void> wait = opened.get_future().share();
    bool open = false;
    void Open() {
      // Setting a promise twice throws, and Open runs again from the destructor after the test has
      // called it, hence the flag.
      if (!open) opened.set_value();
      open = true;
    }
    ~Gate() { Open(); }  // never leaves the server's threads waiting
  };
  struct Case {
    const char* name;
    bool immediate;  // DestroyImmediate; otherwise Destroy, which takes effect at the end of the frame
  };
  for (const Case& c : {Case{"Destroy", false}, Case{"DestroyImmediate", true}}) {
    SCOPED_TRACE(c.name);
    StandardSetUp();
    ReleaseRemoteModule();
    Gate gate;
    server.Put("init/config.txt", "busy", 404);
    // Each handler holds its own copy of the shared future. Once the gate has been opened, a
    // handler still installed on the server returns at once and refers to nothing on this stack.
    server.OnRequest("init/config.txt", [wait = gate.wait] { wait.wait(); });
    server.OnRequest("version.txt", [wait = gate.wait] { wait.wait(); });
    const size_t initBefore = server.Count("init/config.txt"), listBefore = server.Count("version.txt");
    Ref<LoadHotDataDll> launcher(Launch());
    // Both requests must have reached the server before the launcher goes, otherwise the test
    // would cover requests that were never sent.
    ASSERT_TRUE(EngineTest::RunFramesUntil([&] {
      return server.Count("init/config.txt") > initBefore && server.Count("version.txt") > listBefore;
    }));
    Orvane::HttpTool* http = Orvane::HttpTool::Instance();
    ASSERT_EQ(http->pendingGets(), 2u) << "both GETs in flight";

    const size_t requestsBefore = server.Requests().size();
    if (c.immediate) {
      DestroyImmediate(launcher->gameObject());
    } else {
      Destroy(launcher->gameObject());
      // Destroy takes effect only with this step, while the immediate form needs no frame. The
      // answers are still held back in both cases.
      Application::Step(0.02);
    }
    ASSERT_FALSE(launcher);
    // Taken once the launcher is gone and before the gate opens, so the entries checked below can
    // only come from what happens after its end.
    const size_t logsBefore = Logs().size();
    gate.Open();
    // The HTTP tool is a separate object and completes its transfers without the launcher. A count
    // of zero shows that both answers have been dealt with.
    ASSERT_TRUE(EngineTest::RunFramesUntil([&] { return http->pendingGets() == 0; })) << "both answers arrived";
    // 50 frames of 0.02 s are one second of game time, well beyond the first retry pause of at
    // most 0.1 s, so a retry left running would have sent its request by now.
    for (int frame = 0; frame < 50; ++frame) Application::Step(0.02);  // past every retry pause

    EXPECT_EQ(server.Requests().size(), requestsBefore) << "no further request";
    const std::vector<LogEntry> logs = Logs();
    for (size_t i = logsBefore; i < logs.size(); ++i) {
      const LogEntry& e = logs[i];
      EXPECT_NE(e.type, LogType::Exception) << e.message;
      EXPECT_NE(e.type, LogType::Error) << e.message;
      EXPECT_NE(e.message.rfind("retry GetInitInfo error = ", 0), 0u) << "the start-up document's error callback ran";
      EXPECT_NE(e.message.rfind("getremoteVersionInfo:", 0), 0u) << "the check went on";
    }
    // The launcher went before the check ended, so the module's entry point must not have run.
    EXPECT_FALSE(LaunchReport::Get().entryPointRan);
    Restart();
  }
}

TEST_F(UpdateCheckTest, TheWholeCheckEndsWithinItsBudgetWhateverItWaitsOn) {
  // A manifest (or statement) whose server never answers costs each try its time-out; retried,
  // that once took 21 tries of 10 s. The check as a whole has a budget of the app's clock, and
  // the local module runs when it is spent.
  for (const char* stalled : {"1.0.1/versions.csv", "1.0.1/versions.csv.sig"}) {
    SCOPED_TRACE(stalled);
    StandardSetUp();
    ReleaseRemoteModule();
    WriteConfig({{"updateCheckSeconds", 3}});
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    server.OnRequest(stalled, [release] { release.wait_for(std::chrono::seconds(60)); });
    const size_t before = Lines("update check: the update check ran out of its 3 s", LogType::Error).size();
    Launch();
    const double startedAt = Time::timeAsDouble();
    const bool handed = WaitForHandOver(0.1);
    const double tookSeconds = Time::timeAsDouble() - startedAt;
    released.set_value();
    ASSERT_TRUE(handed);
    EXPECT_EQ(HandedImage(), localImage);
    EXPECT_LT(tookSeconds, 3.5) << "the budget of 3 s ended the check";
    EXPECT_GE(tookSeconds, 3.0);
    EXPECT_EQ(Lines("update check: the update check ran out of its 3 s", LogType::Error).size() - before, 1u);
    server.OnRequest(stalled, nullptr);
    Restart();
  }
}

TEST_F(UpdateCheckTest, RetriesOfABusyServerBackOff) {
  // 503 for the manifest: 21 tries in all, each pause about twice the one before (from 0.02 s,
  // times a random factor of 0.5 to 1, up to 1 s): the tries spread over seconds, not a burst.
  StandardSetUp();
  ReleaseRemoteModule();
  server.Put("1.0.1/versions.csv", "busy", 503);
  Launch();
  const double startedAt = Time::timeAsDouble();
  ASSERT_TRUE(WaitForHandOver(0.05));
  const double tookSeconds = Time::timeAsDouble() - startedAt;
  EXPECT_EQ(server.Count("1.0.1/versions.csv"), 21u);
  EXPECT_EQ(HandedImage(), localImage);
  // Half the nominal pauses at the least: 0.01 + 0.02 + ... + 0.64, then 14 of 0.5 s.
  EXPECT_GT(tookSeconds, 7.0);
  EXPECT_LT(tookSeconds, 30.0);
}

TEST_F(UpdateCheckTest, ABusyMirrorHandsOverToTheNextOne) {
  // Two mirrors; the first answers its version list but its manifest is 503. The check moves to
  // the second, which answers everything: its manifest and module are taken.
  StandardSetUp();
  UpdateServer second;
  second.Put("init/config.txt", "{}");
  second.Start();
  WriteConfig({{"updateUrls", {server.Base(), second.Base()}}});
  ReleaseRemoteModule();
  server.Put("1.0.1/versions.csv", "busy", 503);
  const std::string manifest = Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}});
  second.Put("version.txt", R"([{"channel":5,"version":"1.0.1"}])");
  second.Put("1.0.1/versions.csv", manifest);
  second.Put("1.0.1/versions.csv.sig", BootTest::Statement("1.0.1", manifest));
  second.Put("1.0.1/hotupdatedll", remoteBundle);
  LoadHotDataDll* launcher = Launch();
  ASSERT_TRUE(WaitForHandOver(0.05));
  EXPECT_EQ(HandedImage(), remoteImage);
  EXPECT_EQ(server.Count("1.0.1/versions.csv"), 1u) << "one try at the busy mirror";
  EXPECT_EQ(second.Count("1.0.1/versions.csv"), 1u);
  EXPECT_EQ(second.Count("1.0.1/hotupdatedll"), 1u);
  EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), 0u);
  EXPECT_EQ(launcher->checkValidRmoveUrlIndex, 1);
  EXPECT_EQ(launcher->remoteUrl, second.Base());
  Restart();
  second.Stop();
}

TEST_F(UpdateCheckTest, AFreshInstallIsNeverTakenBelowThePackagesOwnRelease) {
  // No newest release is stored yet: the package's own version is the floor. Release 1.0.1 is
  // well signed and current, but older than the package 1.0.2.
  struct Case {
    const char* packageVersion;
    bool taken;
  };
  for (const Case& c : {Case{"1.0.2", false}, Case{"1.0.1", true}, Case{"1.0.0", true}}) {
    SCOPED_TRACE(c.packageVersion);
    StandardSetUp();
    WriteConfig({{"version", c.packageVersion}});
    ReleaseRemoteModule();
    const size_t before = Lines("is older than the package's own", LogType::Error).size();
    Launch();
    ASSERT_TRUE(WaitForHandOver());
    EXPECT_EQ(HandedImage(), c.taken ? remoteImage : localImage);
    EXPECT_EQ(Lines("is older than the package's own", LogType::Error).size() - before, c.taken ? 0u : 1u);
    EXPECT_EQ(std::filesystem::exists(data + "/newest-release.sig"), c.taken);
    Restart();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
  }
}

}  // namespace
