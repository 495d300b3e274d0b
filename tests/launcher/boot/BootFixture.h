#pragma once
// Shared by the launcher's boot tests: a package folder and a persistent data folder in a
// temporary folder, an update server on 127.0.0.1 (cpp-httplib) that serves what a test puts
// there and records every request, a release key pair, the engine's log captured line by line,
// and helpers that build bundles, manifests and config.bytes.
//
//   server.Put("version.txt", R"([{"channel":5,"version":"1.0.1"}])");
//   Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}}));
//   Launch();
//   ASSERT_TRUE(WaitForHandOver());

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../engine/net/HttpServer.h"
#include "support/EngineFixture.h"
#include "support/RunFrames.h"
#include "support/TempDir.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/code/MetadataRuntime.h"
#include "engine/code/ModuleLoader.h"
#include "engine/data/Digest.h"
#include "engine/data/Signature.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "launcher/boot/LoadHotDataDll.h"
#include "launcher/boot/detail/LaunchReport.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/VersionInfo.h"

namespace BootTest {

// What the running platform's folders on the update server are called (the tests run as the
// Linux desktop player).
inline constexpr const char* PlatformName = "StandaloneLinux64";

inline const Engine::Ed25519KeyPair& ReleaseKeys() {
  static const Engine::Ed25519KeyPair keys = Engine::GenerateEd25519KeyPair();
  return keys;
}

inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Whole seconds since 1970 UTC, as release statements count them.
inline int64_t Now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// versions.csv.sig of a release: its statement for this platform and channel 5 (config.bytes's),
// released a minute ago and expiring in 30 days, signed with the release key; `edit` may change
// the statement first.
inline std::string Statement(const std::string& version, std::string_view manifest,
                             const std::function<void(Orvane::ReleaseStatement&)>& edit = {}) {
  Orvane::ReleaseStatement statement;
  statement.platform = PlatformName;
  statement.channel = 5;
  statement.version = version;
  statement.manifestSha256 = Engine::Digest::Sha256Hex(manifest);
  statement.released = Now() - 60;
  statement.expires = Now() + 30 * 24 * 3600;
  if (edit) edit(statement);
  return statement.Signed(ReleaseKeys().privateKeyBase64);
}

// A bundle with one text asset.
inline std::string Bundle(const std::string& asset, std::string_view bytes) {
  Engine::BundleWriter writer;
  writer.AddText(asset, bytes);
  std::vector<uint8_t> out = writer.Write();
  return std::string(out.begin(), out.end());
}

// A metadata bundle: the image `image` (in the runtime's format) carrying `payload`.
inline std::string MetadataBundle(const std::string& image, std::string_view payload) {
  std::vector<uint8_t> bytes = Engine::WriteMetadataImage(image, Engine::MetadataAbiTag(), AsBytes(payload));
  return Bundle(image, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct Row {
  std::string path;
  std::string bytes;    // the file the row describes (its MD5 and size go into the row)
  std::string version;  // empty: a row of three fields
};

// A manifest text: the version line, then path,md5,size[,version] per row.
inline std::string Manifest(const std::string& version, const std::vector<Row>& rows) {
  std::string text = version + "\n";
  for (const Row& row : rows) {
    text += row.path + "," + Engine::Digest::Md5Hex(row.bytes) + "," + std::to_string(row.bytes.size());
    if (!row.version.empty()) text += "," + row.version;
    text += "\n";
  }
  return text;
}

// The update server. Files are put under base + "/version/" + platform + "/"; a path without a
// file answers 404. Every request is recorded: its raw target and its path.
class UpdateServer {
 public:
  struct Request {
    std::string target;  // as sent: path and query, still percent-encoded
    std::string path;    // decoded path, no query
    std::string range;   // its Range header; "" when it had none
  };

  UpdateServer() {
    server_.http().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
  }
  void Start() { server_.Start(); }
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;  // releases drips between their pieces
    }
    stopped_.notify_all();
    server_.Stop();
  }

  // The base URL config.bytes names.
  std::string Base() const { return server_.Url("/ClientUpdate"); }
  // The path prefix of the platform's folder.
  static std::string Folder() { return std::string("/ClientUpdate/version/") + PlatformName + "/"; }

  // Serves `body` at Folder() + relative.
  void Put(const std::string& relative, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    files_[Folder() + relative] = File{status, std::move(body), 0};
  }
  // Serves `body` at an absolute path ("/ClientUpdate/version/keys/1.json").
  void PutPath(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    files_[path] = File{status, std::move(body), 0};
  }
  // The body served at Folder() + relative ("" when none).
  std::string Body(const std::string& relative) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(Folder() + relative);
    return it == files_.end() ? std::string() : it->second.body;
  }
  // Requests of an absolute path.
  size_t CountPath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Request& r : requests_) n += r.path == path;
    return n;
  }
  // Serves `total` bytes at Folder() + relative in 64 KiB pieces, counting what was handed out.
  void PutStream(const std::string& relative, size_t total) {
    std::lock_guard lock(mutex_);
    files_[Folder() + relative] = File{200, {}, total};
  }
  // Serves a body of `total` bytes (its length announced) at Folder() + relative, `piece` bytes
  // at a time with `pause` between pieces: a transfer that crawls.
  void PutDrip(const std::string& relative, size_t total, size_t piece, std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    files_[Folder() + relative] = File{200, {}, total, piece, pause};
  }
  // Serves a body without end (chunked, no length) at Folder() + relative, counted in
  // streamedBytes(); the server goes on until the client lets go.
  void PutEndless(const std::string& relative) {
    std::lock_guard lock(mutex_);
    files_[Folder() + relative] = File{200, {}, 0, 0, {}, true};
  }
  // Serves `body` at Folder() + relative with its whole length announced, but closes the
  // connection after `cutAt` bytes: a download cut off in the middle. Range requests are
  // answered from their start, cut off at the same place of the file (nowhere for a `cutAt` of
  // the body's size). What is sent is counted (SentBytes).
  void PutCut(const std::string& relative, std::string body, size_t cutAt) {
    std::lock_guard lock(mutex_);
    File file{200, std::move(body), 0};
    file.cutAt = cutAt;
    files_[Folder() + relative] = std::move(file);
  }
  // Serves `body` at Folder() + relative whole (status 200, no length), whatever range is asked.
  void PutIgnoringRanges(const std::string& relative, std::string body) {
    std::lock_guard lock(mutex_);
    File file{200, std::move(body), 0};
    file.ignoreRanges = true;
    files_[Folder() + relative] = std::move(file);
  }
  // Body bytes sent for Folder() + relative so far.
  size_t SentBytes(const std::string& relative) const {
    std::lock_guard lock(mutex_);
    auto it = sent_.find(Folder() + relative);
    return it == sent_.end() ? 0 : it->second;
  }
  // Ranges asked for Folder() + relative, in order ("" for a request without one).
  std::vector<std::string> Ranges(const std::string& relative) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Request& r : requests_)
      if (r.path == Folder() + relative) out.push_back(r.range);
    return out;
  }
  // Runs `hook` on the server's thread before answering a request for Folder() + relative.
  void OnRequest(const std::string& relative, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hooks_[Folder() + relative] = std::move(hook);
  }

  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Requests of Folder() + relative.
  size_t Count(const std::string& relative) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Request& r : requests_) n += r.path == Folder() + relative;
    return n;
  }
  // Raw targets of the requests of Folder() + relative, in order.
  std::vector<std::string> Targets(const std::string& relative) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Request& r : requests_)
      if (r.path == Folder() + relative) out.push_back(r.target);
    return out;
  }
  size_t streamedBytes() const { return streamed_; }

 private:
  struct File {
    int status = 200;
    std::string body;
    size_t streamTotal = 0;  // > 0: a body of that many bytes, made as it is sent
    size_t dripPiece = 0;    // > 0: the streamed body goes out in pieces this big...
    std::chrono::milliseconds dripPause{};  // ...with this pause after each
    bool endless = false;    // a chunked body that never ends
    size_t cutAt = 0;        // > 0: the connection closes once this byte of the file is reached
    bool ignoreRanges = false;
  };

  void Answer(const httplib::Request& req, httplib::Response& res) {
    std::function<void()> hook;
    File file{404, "not here", 0};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.target, req.path, req.get_header_value("Range")});
      if (auto h = hooks_.find(req.path); h != hooks_.end()) hook = h->second;
      if (auto f = files_.find(req.path); f != files_.end()) file = f->second;
    }
    if (hook) hook();
    res.status = file.status;
    const std::string path = req.path;
    if (file.cutAt > 0 || file.ignoreRanges) {
      auto body = std::make_shared<std::string>(std::move(file.body));
      const size_t cutAt = file.cutAt > 0 ? file.cutAt : body->size();
      // `offset` is the place in the whole file: the server library applies a range itself.
      auto send = [this, body, cutAt, path](size_t offset, httplib::DataSink& sink) {
        if (offset >= cutAt) return false;  // cut off: the connection closes
        const size_t n = std::min({body->size(), offset + 4096, cutAt}) - offset;
        {
          std::lock_guard lock(mutex_);
          sent_[path] += n;
        }
        return sink.write(body->data() + offset, n);
      };
      if (file.ignoreRanges) {
        res.set_chunked_content_provider("application/octet-stream", [send, body](size_t offset, httplib::DataSink& sink) {
          if (offset < body->size()) return send(offset, sink);
          sink.done();
          return true;
        });
        return;
      }
      if (!req.ranges.empty()) res.status = -1;  // 206, with the range the library applies
      res.set_content_provider(body->size(), "application/octet-stream",
                               [send](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); });
      return;
    }
    if (file.endless) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        const std::string piece(64 * 1024, 'x');
        streamed_ += piece.size();
        return sink.write(piece.data(), piece.size());
      });
      return;
    }
    if (file.dripPiece > 0) {
      const size_t total = file.streamTotal, piece = file.dripPiece;
      const auto pause = file.dripPause;
      res.set_content_provider(total, "application/octet-stream",
                               [this, total, piece, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                 const std::string bytes(std::min(piece, total - offset), 'x');
                                 streamed_ += bytes.size();
                                 if (!sink.write(bytes.data(), bytes.size())) return false;
                                 std::unique_lock lock(mutex_);
                                 return !stopped_.wait_for(lock, pause, [this] { return stopping_; });
                               });
      return;
    }
    if (file.streamTotal == 0) {
      // A range request of a whole file is answered 206 by the server library when the status
      // is left to it.
      if (file.status == 200 && !req.ranges.empty()) res.status = -1;
      res.set_content(file.body, "application/octet-stream");
      return;
    }
    const size_t total = file.streamTotal;
    res.set_content_provider(total, "application/octet-stream",
                             [this, total](size_t offset, size_t, httplib::DataSink& sink) {
                               const std::string piece(std::min<size_t>(64 * 1024, total - offset), 'x');
                               streamed_ += piece.size();
                               return sink.write(piece.data(), piece.size());
                             });
  }

  Engine::Testing::HttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  std::map<std::string, std::function<void()>> hooks_;
  std::vector<Request> requests_;
  std::atomic<size_t> streamed_{0};
  std::map<std::string, size_t> sent_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

class BootFixture : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Fresh();
    package = (root / "package").string();
    data = (root / "data").string();
    std::filesystem::create_directories(package);
    std::filesystem::create_directories(data);
    Engine::Platform::packageDataPath(package);
    Engine::Platform::persistentDataPath(data);
    Engine::Platform::platform(Engine::RuntimePlatform::LinuxPlayer);
    sink_ = Engine::Log::AddSink([this](const Engine::LogEntry& e) {
      std::lock_guard lock(logMutex_);
      logs_.push_back(e);
    });
    server.Put("init/config.txt", "{}");
    server.Start();
  }
  void TearDown() override {
    EngineFixture::TearDown();  // ends the launcher, its routines and transfers
    Engine::Log::RemoveSink(sink_);
    server.Stop();
    Engine::Platform::packageDataPath("");
    Engine::Platform::persistentDataPath("");
  }

  // Ends the running launch (objects, routines, transfers) for a second start in the same test;
  // the folders, the server and its request record stay.
  void Restart() {
    Engine::Application::Reset();
    Fresh();
  }

  // ---- the package and the persistent data folder

  // config.bytes in the package: channel 5, the server as the one update URL, the release key;
  // `overrides` replaces or adds keys.
  void WriteConfig(const nlohmann::json& overrides = nlohmann::json::object(), const std::string& folder = "") {
    nlohmann::json config = {{"channel", 5}, {"updateUrls", {server.Base()}}, {"releaseKey", ReleaseKeys().publicKeyBase64}};
    for (auto& [key, value] : overrides.items()) config[key] = value;
    TestSupport::WriteFile(std::filesystem::path(folder.empty() ? package : folder) / "config.bytes", config.dump());
  }
  // The package's module bundle "hotupdatedll" and the three metadata bundles, whose payloads
  // are `tag` + ":" + image name.
  void WritePackageCode(std::string_view moduleImage, const std::string& tag = "package") {
    TestSupport::WriteFile(std::filesystem::path(package) / "hotupdatedll", Bundle("HotUpdate.dll", moduleImage));
    for (const auto& [image, bundle] : LoadHotDataDll::AOTMetaAssemblyFiles())
      TestSupport::WriteFile(std::filesystem::path(package) / bundle, MetadataBundle(image, tag + ":" + image));
  }
  void WriteLocalManifest(const std::string& text) { TestSupport::WriteFile(std::filesystem::path(data) / "versions.csv", text); }

  // ---- the server

  // versions.csv of a release, with its signed statement unless `signed_` is false.
  void Release(const std::string& version, const std::string& manifest, bool signed_ = true) {
    server.Put(version + "/versions.csv", manifest);
    if (signed_) server.Put(version + "/versions.csv.sig", Statement(version, manifest));
  }

  // ---- the launch

  LoadHotDataDll* Launch() {
    runsAtLaunch_ = RunLines().size();
    Engine::GameObject& object = Engine::GameObject::Create("LoadHotDataDll");
    return object.AddComponent<LoadHotDataDll>();
  }
  // Frames until the module's entry point ran (since the last Launch) or the launch recorded a
  // failure.
  bool WaitForHandOver(double frameSeconds = 0.02) {
    return EngineTest::RunFramesUntil(
        [this] { return RunLines().size() > runsAtLaunch_ || !LaunchReport::Get().failure.empty(); }, 30, frameSeconds);
  }
  // The module image the launch handed to the loader.
  static std::string HandedImage() {
    const std::vector<uint8_t>& bytes = LoadHotDataDll::ReadBytesFromStreamingAssets("hotupdatedll");
    return std::string(bytes.begin(), bytes.end());
  }

  // ---- the log

  std::vector<Engine::LogEntry> Logs() {
    std::lock_guard lock(logMutex_);
    return logs_;
  }
  // Messages holding `part`, of `type` (any type when absent).
  std::vector<std::string> Lines(std::string_view part, std::optional<Engine::LogType> type = std::nullopt) {
    std::vector<std::string> out;
    for (const Engine::LogEntry& e : Logs())
      if (e.message.find(part) != std::string::npos && (!type || e.type == *type)) out.push_back(e.message);
    return out;
  }
  // Lines holding `part` besides the start's summary line (which may repeat a cause).
  std::vector<std::string> Logged(std::string_view part) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(part))
      if (line.rfind("update check: asked", 0) != 0 && line.rfind("update check: not run", 0) != 0) out.push_back(line);
    return out;
  }
  // The start's summary lines, in order.
  std::vector<Engine::LogEntry> Summaries() {
    std::vector<Engine::LogEntry> out;
    for (const Engine::LogEntry& e : Logs())
      if (e.message.rfind("update check: asked", 0) == 0 || e.message.rfind("update check: not run", 0) == 0)
        out.push_back(e);
    return out;
  }
  std::vector<std::string> RunLines() {
    std::vector<std::string> out;
    for (const Engine::LogEntry& e : Logs())
      if (e.message.rfind("TestEntry.Run", 0) == 0) out.push_back(e.message);
    return out;
  }
  // The frame of the first line starting with `prefix`; -1 when there is none.
  int64_t FrameOf(std::string_view prefix) {
    for (const Engine::LogEntry& e : Logs())
      if (e.message.rfind(prefix, 0) == 0) return e.frame;
    return -1;
  }

  // Everything in a folder, relative paths, sorted.
  static std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      out.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TestSupport::TempDir root{"orvane-boot"};
  std::string package;  // the package data folder
  std::string data;     // the persistent data folder
  UpdateServer server;

 private:
  void Fresh() {
    Engine::Application::UseManualClock();
    // A routine that awaits a local read continues in the same frame, however slow the build:
    // frame counts stay exact.
    Engine::Application::SetBudgetClock([] { return 0.0; });
    LaunchReport::Get() = LaunchReport{};
    Orvane::GloablVersionTool::localVersionInfo = nullptr;
    Orvane::GloablVersionTool::remoteVersionInfo = nullptr;
  }

  std::mutex logMutex_;
  std::vector<Engine::LogEntry> logs_;
  int sink_ = 0;
  size_t runsAtLaunch_ = 0;
};

// A launch fixture whose process already holds the test module "HotUpdate": each launch hands
// its module image to the loader, which finds "HotUpdate" loaded and calls its Entry.Run, so
// launches need not come in any order and their images may be any bytes that tell them apart.
class LaunchFixture : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    if (!Engine::ModuleLoader::Instance().Find("HotUpdate")) {
      std::string image = TestSupport::ReadFile(TEST_HOTUPDATE_MODULE);
      auto loaded = Engine::ModuleLoader::Instance().Load(AsBytes(image));
      ASSERT_TRUE(loaded) << loaded.error;
    }
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    localImage = "local image of " + test;
    remoteImage = "remote image of " + test;
    localBundle = Bundle("HotUpdate.dll", localImage);
    remoteBundle = Bundle("HotUpdate.dll", remoteImage);
  }

  // The common case: config.bytes for channel 5 and this server, the package's code, a local
  // manifest whose module row is the package's bundle, and a version list naming 1.0.1.
  void StandardSetUp() {
    WriteConfig();
    WritePackageCode(localImage);
    WriteLocalManifest(Manifest("1.0.0", {{"hotupdatedll", localBundle, "1.0.0"}}));
    server.Put("version.txt", R"([{"channel":5,"version":"1.0.1"}])");
  }
  // Release 1.0.1 whose module row is the remote bundle (row version 1.0.1), served beside it.
  void ReleaseRemoteModule() {
    Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}}));
    server.Put("1.0.1/hotupdatedll", remoteBundle);
  }

  std::string localImage, remoteImage;    // module images, different in every test
  std::string localBundle, remoteBundle;  // the bundles that carry them
};

// A port on 127.0.0.1 where nothing listens.
inline int UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("UnusedPort: cannot bind");
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace BootTest
