// LaunchTest: one launch world per test, made with the real tools and run as processes.
//
//   work/keys/      release.key, release.pub                  (orvane-publish keygen)
//   work/package/   the package data folder of version 1.0.0  (orvane-publish package)
//   work/server/    the update-server tree, 1.0.0 and 1.0.1   (orvane-publish release), served by nginx
//   work/data/      the persistent data folder the player writes
//   work/*.log      the output of every tool and player run
//   work/flags/, work/pristine/   switches a case gives nginx, a copy of the tree a case restores
//
//   TEST_F(LaunchTest, X) {
//     StartServer();
//     Publish({server().baseUrl()});
//     PlayerRun run = RunPlayer("first");
//     ExpectEntryOf(run, "1.0.1");
//     ExpectDataFolderSound();
//   }
//
// Paths of the programs come from the build (compile definitions ORVANE_PLAYER, ORVANE_PUBLISH,
// HOTUPDATE_1_0_0, HOTUPDATE_1_0_1).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zip.h>

#include "engine/data/Digest.h"
#include "engine/data/Signature.h"
#include "launcher/config/ReleaseStatement.h"
#include "integration/ChildProcess.h"
#include "support/Nginx.h"
#include "support/RawHttp.h"
#include "support/TempDir.h"

namespace Integration {

namespace fs = std::filesystem;
using TestSupport::NginxServer;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

inline constexpr const char* kPlatform = "Android";
inline constexpr int kChannel = 3;
// A run that takes longer than this is killed: a hung player fails its test instead of the suite.
inline constexpr std::chrono::seconds kWatchdog{60};
// What the player is given: far more than a launch needs, so a player that runs out of it has
// not reached the entry point at all.
inline constexpr const char* kPlayerSeconds = "30";

// One row of a versions.csv text.
struct ManifestRow {
  std::string path;
  std::string md5;
  uint64_t size = 0;
  std::string version;
};

// The rows of a versions.csv text (line 1, the manifest version, is left out). Paths here hold
// no quotes or commas, so a plain split is the whole format.
inline std::vector<ManifestRow> ParseManifest(const std::string& text) {
  std::vector<ManifestRow> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::string field;
    std::istringstream parts(line);
    while (std::getline(parts, field, ',')) fields.push_back(field);
    if (fields.size() < 3) continue;
    rows.push_back({fields[0], fields[1], std::stoull(fields[2]), fields.size() > 3 ? fields[3] : ""});
  }
  return rows;
}

inline std::optional<ManifestRow> FindRow(const std::string& manifestText, std::string_view path) {
  for (ManifestRow& row : ParseManifest(manifestText))
    if (row.path == path) return row;
  return std::nullopt;
}

inline std::string Md5(const std::string& bytes) { return Engine::Digest::Md5Hex(std::string_view(bytes)); }

// A copy of a module image with `extra` bytes that do not compress appended (the loader maps only
// what the ELF headers point at), so that its bundle is large whatever the build type; `seed`
// makes copies of one image differ.
inline fs::path PaddedModule(const fs::path& image, size_t extra, const fs::path& out, uint64_t seed = 20240601) {
  std::string bytes = ReadFile(image);
  std::mt19937_64 random(seed);
  for (size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<char>(random() & 0xff));
  WriteFile(out, bytes);
  return out;
}

// Whether this run of the suite gives the player its package as one APK-shaped archive
// (ORVANE_TEST_PACKAGE=apk, as CTest runs the launch matrix a second time) rather than a folder.
inline bool ArchivePackage() {
  const char* kind = std::getenv("ORVANE_TEST_PACKAGE");
  return kind && std::string_view(kind) == "apk";
}

// Zips the package data folder into `apk` as assets/<path>, the code bundles stored as phones keep
// them (what orvane-publish package --apk writes), replacing `apk` whole.
inline void ZipPackage(const fs::path& folder, const fs::path& apk) {
  const std::set<std::string> stored{"hotupdatedll", "mscorlibdll", "systemdll", "systemcoredll"};
  std::error_code ec;
  fs::remove(apk, ec);
  int code = 0;
  zip_t* archive = zip_open(apk.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (!archive) throw std::runtime_error("ZipPackage: cannot create " + apk.string());
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = fs::relative(entry.path(), folder).generic_string();
    zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(archive, ("assets/" + path).c_str(), source, 0) : -1;
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), stored.count(path) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
      if (source && index < 0) zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("ZipPackage: cannot add " + path);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("ZipPackage: cannot write " + apk.string());
}

// One player run: how it ended and what it wrote.
struct PlayerRun {
  ChildProcess::Exit exit;
  std::string output;  // stdout and stderr together

  bool Has(std::string_view text) const { return output.find(text) != std::string::npos; }
  // The line the sample module logs when its entry point runs.
  static std::string EntryLine(std::string_view version) { return "HotUpdate " + std::string(version) + ": Entry.Run"; }
};

class LaunchTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!NginxServer::Available()) GTEST_SKIP() << "no nginx at " << NginxServer::kBinary;
    Tool({"keygen", "--out", keys.string()});
  }

  // ---- the world

  // nginx serving server/; serverConfig goes into its server block.
  NginxServer& StartServer(std::string serverConfig = {}) {
    fs::create_directories(serverRoot);
    nginx = std::make_unique<NginxServer>(serverRoot, std::move(serverConfig));
    return *nginx;
  }
  NginxServer& server() { return *nginx; }

  // The package of 1.0.0 with these update-server bases, then releases 1.0.0 and 1.0.1.
  void Publish(const std::vector<std::string>& updateUrls) {
    Package(updateUrls);
    Release("1.0.0", HOTUPDATE_1_0_0);
    Release("1.0.1", HOTUPDATE_1_0_1);
  }

  void Package(const std::vector<std::string>& updateUrls) {
    std::vector<std::string> args{"package", "--out", package.string(), "--platform", kPlatform,
                                  "--channel", std::to_string(kChannel), "--version", "1.0.0",
                                  "--module", HOTUPDATE_1_0_0, "--release-pub", (keys / "release.pub").string()};
    for (const std::string& url : updateUrls) {
      args.push_back("--update-url");
      args.push_back(url);
    }
    Tool(args);
  }

  void Release(const std::string& version, const std::string& module, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"release", "--server", serverRoot.string(), "--platform", kPlatform,
                                  "--channel", std::to_string(kChannel), "--version", version,
                                  "--module", module, "--key", (keys / "release.key").string()};
    args.insert(args.end(), releaseOptions.begin(), releaseOptions.end());
    args.insert(args.end(), extra.begin(), extra.end());
    Tool(args);
  }

  // Runs orvane-publish; a failure stops the test with the tool's output.
  void Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ORVANE_PUBLISH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool(argv, work / ("publish-" + std::to_string(++toolRuns) + ".log"));
    ChildProcess::Exit exit = tool.Wait(kWatchdog);
    if (!exit.Exited(0))
      throw std::runtime_error(tool.commandLine() + ": " + exit.Describe() + "\n" + tool.output());
  }

  // ---- the server tree

  fs::path VersionFolder(const std::string& version) const {
    return serverRoot / "version" / kPlatform / version;
  }
  std::string ServerManifest(const std::string& version) const {
    return ReadFile(VersionFolder(version) / "versions.csv");
  }
  std::string ReleaseKey() const { return KeyOf(keys / "release.key"); }
  // The base64 key of a key file: its last line, below the line that says its kind.
  static std::string KeyOf(const fs::path& file) {
    std::string key = ReadFile(file);
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    return key.substr(key.find_last_of('\n') + 1);
  }
  // The release statement orvane-publish wrote for a version.
  Orvane::ReleaseStatement Statement(const std::string& version) const {
    std::optional<Orvane::ReleaseStatement> statement =
        Orvane::ReleaseStatement::ReadUnchecked(ReadFile(VersionFolder(version) / "versions.csv.sig"));
    if (!statement) throw std::runtime_error("no release statement for " + version);
    return *statement;
  }
  // Signs `statement` with the release key as orvane-publish does, as the statement of `version`.
  void WriteStatement(const std::string& version, const Orvane::ReleaseStatement& statement) {
    WriteFile(VersionFolder(version) / "versions.csv.sig", statement.Signed(ReleaseKey()));
  }
  // Replaces a release's manifest with text, its statement (times kept) signed with the release key.
  void WriteSignedManifest(const std::string& version, const std::string& text) {
    Orvane::ReleaseStatement statement = Statement(version);
    statement.manifestSha256 = Engine::Digest::Sha256Hex(std::string_view(text));
    WriteFile(VersionFolder(version) / "versions.csv", text);
    WriteStatement(version, statement);
  }
  // The manifest text of a release with the row of `path` given new bytes' MD5 and size.
  std::string ManifestWithRow(const std::string& version, const std::string& path, const std::string& bytes) const {
    std::istringstream in(ServerManifest(version));
    std::string out, line;
    while (std::getline(in, line)) {
      if (line.rfind(path + ",", 0) == 0) {
        std::optional<ManifestRow> row = FindRow(ServerManifest(version), path);
        line = path + "," + Engine::Digest::Md5Hex(std::string_view(bytes)) + "," + std::to_string(bytes.size()) +
               "," + row->version;
      }
      out += line + "\n";
    }
    return out;
  }

  // ---- the player

  // The package as the player is given it: the folder, or (ArchivePackage) an archive made from
  // the folder as it stands now, so that what a test changed in the folder is in it.
  std::string PackageArg() const {
    if (!ArchivePackage()) return package.string();
    const fs::path apk = work / "app.apk";
    ZipPackage(package, apk);
    return apk.string();
  }
  std::vector<std::string> PlayerArgs() const {
    return {ORVANE_PLAYER, "--package", PackageArg(), "--data", data.string(), "--platform", kPlatform,
            "--fps", "0", "--seconds", kPlayerSeconds};
  }
  std::unique_ptr<ChildProcess> StartPlayer(const std::string& name) {
    return std::make_unique<ChildProcess>(PlayerArgs(), work / ("player-" + name + ".log"));
  }
  PlayerRun RunPlayer(const std::string& name) {
    std::unique_ptr<ChildProcess> player = StartPlayer(name);
    PlayerRun run;
    run.exit = player->Wait(kWatchdog);
    run.output = player->output();
    return run;
  }

  // Waits until the child's output holds `text` (inotify on its output file, bounded by the
  // watchdog); the output then, or "" when the child ended or the limit passed first.
  static std::string WaitForOutput(const ChildProcess& child, const fs::path& output, std::string_view text) {
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, output.c_str(), IN_MODIFY) < 0)
      throw std::runtime_error("WaitForOutput: inotify: " + std::string(std::strerror(errno)));
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    std::string now = child.output();
    while (now.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd events[2] = {{watch, POLLIN, 0}, {child.pidfd(), POLLIN, 0}};
      if (left.count() <= 0 || ::poll(events, 2, static_cast<int>(left.count())) <= 0 || (events[1].revents & POLLIN)) {
        now = child.output();
        if (now.find(text) == std::string::npos) now.clear();
        break;
      }
      char buffer[4096];
      while (::read(watch, buffer, sizeof buffer) > 0) {
      }
      now = child.output();
    }
    ::close(watch);
    return now;
  }

  // ---- checks

  // The run ended in the entry point of that module version, exit 0, and no other module ran.
  void ExpectEntryOf(const PlayerRun& run, const std::string& version) {
    EXPECT_TRUE(run.exit.Exited(0)) << run.exit.Describe() << "\n" << run.output;
    EXPECT_TRUE(run.Has(PlayerRun::EntryLine(version))) << run.output;
    for (const char* other : {"1.0.0", "1.0.1"}) {
      if (other != version) {
        EXPECT_FALSE(run.Has(PlayerRun::EntryLine(other))) << run.output;
      }
    }
    EXPECT_TRUE(run.Has("orvane-player: boot to entry point")) << run.output;
  }

  // The stored module: absent, or the bytes that one of the bundles holds.
  std::optional<std::string> StoredModule() const {
    std::error_code ec;
    if (!fs::exists(data / "hotupdatedll", ec)) return std::nullopt;
    return ReadFile(data / "hotupdatedll");
  }
  std::string ServerModule(const std::string& version) const { return ReadFile(VersionFolder(version) / "hotupdatedll"); }
  std::string PackageModule() const { return ReadFile(package / "hotupdatedll"); }

  // Nothing stored but what the package brings: the module in use is the package's.
  void ExpectNoModuleStored() const {
    std::optional<std::string> stored = StoredModule();
    if (stored) {
      EXPECT_EQ(Engine::Digest::Md5Hex(*stored), Engine::Digest::Md5Hex(PackageModule()));
    }
  }

  // The data folder after any run: no partly written file, every stored file that the local
  // manifest lists matches its row, and nothing beside the data folder was written.
  void ExpectDataFolderSound() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data, ec); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "partial file left: " << it->path();
    }
    ASSERT_TRUE(fs::exists(data / "versions.csv")) << "no local manifest in " << data;
    for (const ManifestRow& row : ParseManifest(ReadFile(data / "versions.csv"))) {
      const fs::path file = data / row.path;
      if (!fs::exists(file, ec)) continue;
      EXPECT_EQ(fs::file_size(file), row.size) << row.path;
      EXPECT_EQ(Engine::Digest::Md5FileHex(file.string()), row.md5) << row.path;
    }
    // inputs: files a case makes for the tools (a padded module, say).
    const std::set<std::string> expected{"keys", "package", "server", "data", "flags", "pristine", "inputs", "app.apk"};
    for (const auto& entry : fs::directory_iterator(work.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".log") continue;
      EXPECT_TRUE(expected.count(name)) << "written outside the data folder: " << entry.path();
    }
  }

  // Requests of the access log whose URI contains `part`.
  size_t Requests(std::string_view part) {
    size_t count = 0;
    for (const std::string& line : SettledAccessLog())
      if (line.find(part) != std::string::npos) ++count;
    return count;
  }

  // The access log once every earlier request is in it: nginx writes a line after the response,
  // so a marker request is sent and its line awaited (the single worker logs in order).
  std::vector<std::string> SettledAccessLog() {
    const std::string marker = "/settle-" + std::to_string(++markers);
    TestSupport::RawHttp(nginx->port(), "GET " + marker + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    std::vector<std::string> lines = nginx->accessLog();
    for (size_t wanted = lines.size() + 1; !std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
           return l.find(marker) != std::string::npos;
         });
         ++wanted) {
      std::vector<std::string> now = nginx->WaitForAccessLog(wanted);
      if (now.size() < wanted) break;  // the watchdog ended the wait
      lines = std::move(now);
    }
    return lines;
  }

  // What every Release is given besides. The plain files only, by default: the cases fault, cut,
  // slow and count the module's own transfer; the delta cases (DeltaTest) publish with deltas.
  std::vector<std::string> releaseOptions{"--no-deltas"};

  TestSupport::TempDir work{"orvane-integ"};
  fs::path keys = work / "keys";
  fs::path package = work / "package";
  fs::path serverRoot = work / "server";
  fs::path data = work / "data";
  std::unique_ptr<NginxServer> nginx;

 private:
  int toolRuns = 0;
  int markers = 0;
};

}  // namespace Integration
