// Many players at once: a fleet booting against one nginx, and a fleet spread over two caching
// edges in front of an origin (the way a CDN serves an update server) while a new release is
// published to the origin. Every player must reach an entry point, and every player must end on
// one consistent release: the manifest it stored, the module it stored and the module it ran all
// of the same version.

#include "integration/LaunchFixture.h"

#include <iostream>
#include <map>

namespace Integration {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A sanitized player takes several times the memory and time of a plain one: the sanitized build
// boots a smaller fleet, the plain build the full one.
constexpr int kLoadPlayers = kSanitized ? 40 : 200;

class FleetTest : public LaunchTest {
 public:
  // The player's arguments for one member of the fleet, with its own data folder.
  std::vector<std::string> MemberArgs(const fs::path& memberPackage, const fs::path& memberData) const {
    return {ORVANE_PLAYER, "--package", memberPackage.string(), "--data", memberData.string(), "--platform", kPlatform,
            "--fps", "60", "--seconds", kPlayerSeconds};
  }

  // Body bytes nginx sent, from its access log ("METHOD URI STATUS BYTES").
  static uint64_t BytesServed(const std::vector<std::string>& lines) {
    uint64_t total = 0;
    for (const std::string& line : lines) total += std::stoull(line.substr(line.rfind(' ') + 1));
    return total;
  }
};

TEST_F(FleetTest, TwoHundredPlayersBootAtOnceHalfOfThemDownloading) {
  StartServer();
  Publish({server().baseUrl()});
  // The half that does not download starts from a data folder that already holds 1.0.1.
  PlayerRun seed = RunPlayer("seed");
  ExpectEntryOf(seed, "1.0.1");

  std::vector<std::unique_ptr<ChildProcess>> fleet;
  std::vector<bool> downloads;
  fs::create_directories(work / "fleet");
  for (int i = 0; i < kLoadPlayers; ++i) {
    const fs::path memberData = work / "fleet" / std::to_string(i);
    const bool fresh = i % 2 == 0;
    if (!fresh) fs::copy(data, memberData, fs::copy_options::recursive);
    downloads.push_back(fresh);
  }
  const std::vector<std::string> before = SettledAccessLog();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLoadPlayers; ++i) {
    fleet.push_back(std::make_unique<ChildProcess>(MemberArgs(package, work / "fleet" / std::to_string(i)),
                                                   work / "fleet" / (std::to_string(i) + ".log")));
  }
  int reached = 0, downloaded = 0;
  for (int i = 0; i < kLoadPlayers; ++i) {
    ChildProcess::Exit exit = fleet[i]->Wait(kWatchdog);
    const std::string output = fleet[i]->output();
    const bool ok = exit.Exited(0) && output.find("orvane-player: boot to entry point") != std::string::npos;
    EXPECT_TRUE(ok) << "player " << i << ": " << exit.Describe() << "\n" << output;
    reached += ok;
    const std::string stored = ReadFile(work / "fleet" / std::to_string(i) / "hotupdatedll");
    EXPECT_EQ(Md5(stored), Md5(ServerModule("1.0.1"))) << "player " << i;
    downloaded += downloads[i];
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<std::string> after = SettledAccessLog();
  const std::vector<std::string> fleetLines(after.begin() + static_cast<long>(before.size()), after.end());
  size_t moduleRequests = 0;
  for (const std::string& line : fleetLines)
    if (line.find("/1.0.1/hotupdatedll") != std::string::npos) ++moduleRequests;
  EXPECT_EQ(moduleRequests, static_cast<size_t>(downloaded)) << "each fresh player downloads the module once";
  std::cout << "fleet: " << reached << " of " << kLoadPlayers << " players reached the entry point (" << downloaded
            << " downloading the module) in " << wall << " s; nginx served " << fleetLines.size() << " requests, "
            << BytesServed(fleetLines) << " body bytes\n";
}

// nginx in front of the origin as a CDN edge: it caches what the origin allows, keyed without the
// query (the launcher adds a changing "time" to every address to pass caches that ignore the
// rules). The origin's rules: the version list and the start-up document may be kept one second,
// a version's folder for good (it never changes once published).
std::string EdgeConfig(int originPort) {
  return "    location / {\n"
         "      proxy_pass http://127.0.0.1:" + std::to_string(originPort) + ";\n"
         "      proxy_cache edge;\n"
         "      proxy_cache_key $uri;\n"
         "      proxy_cache_lock on;\n"
         "      add_header X-Cache $upstream_cache_status;\n"
         "    }\n";
}
const char* kEdgeHttp = "  proxy_cache_path @PREFIX@/cache levels=1:2 keys_zone=edge:1m max_size=512m;\n";
const char* kOriginRules =
    "    location ~ /version\\.txt$ { add_header Cache-Control \"max-age=1\"; }\n"
    "    location ~ /init/ { add_header Cache-Control \"max-age=1\"; }\n"
    "    location ~ /version/[^/]+/[^/]+/ { add_header Cache-Control \"max-age=31536000, immutable\"; }\n";

TEST_F(FleetTest, PlayersBehindTwoCachingEdgesEndOnOneConsistentReleaseWhileANewOneIsPublished) {
  StartServer(kOriginRules);
  NginxServer edgeA(serverRoot, EdgeConfig(server().port()), kEdgeHttp);
  NginxServer edgeB(serverRoot, EdgeConfig(server().port()), kEdgeHttp);
  // Two packages: one whose players ask edge A first, one edge B first.
  const fs::path packageB = work / "package-b";
  Package({edgeB.baseUrl(), edgeA.baseUrl()});
  fs::rename(package, packageB);
  Package({edgeA.baseUrl(), edgeB.baseUrl()});
  Release("1.0.0", HOTUPDATE_1_0_0);
  Release("1.0.1", HOTUPDATE_1_0_1);
  // 1.0.2 carries the 1.0.0 module's code with other bytes, so its runs log "HotUpdate 1.0.0" and
  // are told from the package's by the stored module.
  const fs::path module102 = PaddedModule(HOTUPDATE_1_0_0, 4096, work / "inputs" / "HotUpdate-1.0.2.so", 102);

  const int players = kSanitized ? 18 : 60;
  std::vector<std::unique_ptr<ChildProcess>> fleet;
  auto launch = [&](int i) {
    fleet.push_back(std::make_unique<ChildProcess>(MemberArgs(i % 2 ? packageB : package, work / "fleet" / std::to_string(i)),
                                                   work / "fleet" / (std::to_string(i) + ".log")));
  };
  fs::create_directories(work / "fleet");
  // A third of the fleet starts before 1.0.2 is published, a third right after it (the edges
  // may still hold the old version list), and a third once both edges list 1.0.2.
  const int third = players / 3;
  for (int i = 0; i < third; ++i) launch(i);
  // The first third has read the version list before 1.0.2 is published (a publisher quicker than
  // the players' start would otherwise put every player on 1.0.2): each asks one edge for it.
  const auto listed = std::chrono::steady_clock::now() + kWatchdog;
  auto listsRead = [&] {
    int read = 0;
    for (NginxServer* edge : {&edgeA, &edgeB})
      for (const std::string& line : edge->accessLog()) read += line.find("/version.txt") != std::string::npos;
    return read;
  };
  while (listsRead() < third) {
    ASSERT_LT(std::chrono::steady_clock::now(), listed) << "the first third never asked for the version list";
    timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  Release("1.0.2", module102.string());
  for (int i = third; i < 2 * third; ++i) launch(i);
  for (NginxServer* edge : {&edgeA, &edgeB}) {
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    std::string list;
    while (list.find("\"1.0.2\"") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the edge never listed 1.0.2: " << list;
      list = TestSupport::RawHttp(edge->port(), "GET /version/Android/version.txt HTTP/1.1\r\nHost: t\r\n"
                                                "Connection: close\r\n\r\n").body;
      if (list.find("\"1.0.2\"") == std::string::npos) {
        timespec pause{0, 100'000'000};  // the list is kept one second: ask again in 100 ms
        ::nanosleep(&pause, nullptr);
      }
    }
  }
  for (int i = 2 * third; i < players; ++i) launch(i);

  std::map<std::string, int> ended;
  for (int i = 0; i < players; ++i) {
    ChildProcess::Exit exit = fleet[i]->Wait(kWatchdog);
    const std::string output = fleet[i]->output();
    ASSERT_TRUE(exit.Exited(0)) << "player " << i << ": " << exit.Describe() << "\n" << output;
    const fs::path memberData = work / "fleet" / std::to_string(i);
    // The release the player ended on: the one its stored module comes from.
    const std::string stored = Md5(ReadFile(memberData / "hotupdatedll"));
    std::string release;
    for (const char* version : {"1.0.1", "1.0.2"})
      if (stored == Md5(ServerModule(version))) release = version;
    ASSERT_FALSE(release.empty()) << "player " << i << " stored a module of no release\n" << output;
    const std::string ran = release == "1.0.1" ? "1.0.1" : "1.0.0";
    EXPECT_NE(output.find(PlayerRun::EntryLine(ran)), std::string::npos) << "player " << i << " on " << release << "\n" << output;
    // The stored manifest is that release's, and its module row describes the stored module.
    const std::string manifest = ReadFile(memberData / "versions.csv");
    const std::optional<ManifestRow> row = FindRow(manifest, "hotupdatedll");
    ASSERT_TRUE(row) << "player " << i << ": no module row in\n" << manifest;
    EXPECT_EQ(row->md5, stored) << "player " << i;
    EXPECT_EQ(row->md5, FindRow(ServerManifest(release), "hotupdatedll")->md5)
        << "player " << i << " stored a module row of another release";
    ++ended[release];
  }
  EXPECT_EQ(ended.size(), 2u) << "the players after the edges listed 1.0.2 must end on it";
  std::cout << "edges: " << players << " players ended on";
  for (const auto& [release, count] : ended) std::cout << " " << release << " x" << count;
  std::cout << "; origin served " << server().accessLog().size() << " requests\n";
}

}  // namespace
}  // namespace Integration
