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
// As docs/update-server.md says: the version list, the start-up document, the timestamp and the
// release statements (re-signed by rollout, halt and promote) short-lived; the rest of a version
// folder for good.
const char* kOriginRules =
    "    location ~ /version\\.txt$ { add_header Cache-Control \"max-age=1\"; }\n"
    "    location ~ /init/ { add_header Cache-Control \"max-age=1\"; }\n"
    "    location ~ /timestamp\\.json$ { add_header Cache-Control \"max-age=1\"; }\n"
    "    location ~ /versions\\.csv\\.sig$ { add_header Cache-Control \"max-age=1\"; }\n"
    "    location ~ /version/[^/]+/[^/]+/ { add_header Cache-Control \"max-age=31536000, immutable\"; }\n";

// Waits until both edges serve `path` holding `text` (each keeps it a second at most).
void AwaitEdges(std::initializer_list<NginxServer*> edges, const std::string& path, const std::string& text) {
  for (NginxServer* edge : edges) {
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    std::string body;
    while (body.find(text) == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the edge never served " << text << " at " << path << ": " << body;
      body = TestSupport::RawHttp(edge->port(), "GET " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n").body;
      if (body.find(text) == std::string::npos) {
        timespec pause{0, 100'000'000};
        ::nanosleep(&pause, nullptr);
      }
    }
  }
}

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

// A staged rollout halted and a good release promoted as a new version, behind the two edges:
// every player ends on one release, the one the studio meant, and nothing cached is rewritten.
TEST_F(FleetTest, AHaltAndAPromotionBehindTwoCachingEdgesEndEveryPlayerOnOneRelease) {
  StartServer(kOriginRules);
  NginxServer edgeA(serverRoot, EdgeConfig(server().port()), kEdgeHttp);
  NginxServer edgeB(serverRoot, EdgeConfig(server().port()), kEdgeHttp);
  const fs::path packageB = work / "package-b";
  Package({edgeB.baseUrl(), edgeA.baseUrl()});
  fs::rename(package, packageB);
  Package({edgeA.baseUrl(), edgeB.baseUrl()});
  Release("1.0.0", HOTUPDATE_1_0_0);
  Release("1.0.1", HOTUPDATE_1_0_1);
  // 1.0.2, the bad one, goes out as a staged rollout over 1.0.1 that every install is in.
  const fs::path module102 = PaddedModule(HOTUPDATE_1_0_0, 4096, work / "inputs" / "HotUpdate-1.0.2.so", 102);
  Release("1.0.2", module102.string(), {"--rollout", "100"});

  fs::create_directories(work / "fleet");
  int members = 0;
  // Runs the given players side by side; returns each one's output.
  auto run = [&](const std::vector<int>& who) {
    std::vector<std::unique_ptr<ChildProcess>> fleet;
    for (int i : who)
      fleet.push_back(std::make_unique<ChildProcess>(MemberArgs(i % 2 ? packageB : package, work / "fleet" / std::to_string(i)),
                                                     work / "fleet" / (std::to_string(i) + "-" + std::to_string(++members) + ".log")));
    std::vector<std::string> outputs;
    for (auto& player : fleet) {
      ChildProcess::Exit exit = player->Wait(kWatchdog);
      EXPECT_TRUE(exit.Exited(0)) << exit.Describe() << "\n" << player->output();
      outputs.push_back(player->output());
    }
    return outputs;
  };
  // The player ended on `release`: its stored module and its manifest's module row are that
  // release's, and it ran that module (`ran` names the code it carries).
  auto endedOn = [&](int i, const std::string& release, const std::string& ran, const std::string& output) {
    const fs::path memberData = work / "fleet" / std::to_string(i);
    const std::string row = FindRow(ServerManifest(release), "hotupdatedll")->md5;
    EXPECT_EQ(Md5(ReadFile(memberData / "hotupdatedll")), row) << "player " << i << " on " << release << "\n" << output;
    EXPECT_EQ(FindRow(ReadFile(memberData / "versions.csv"), "hotupdatedll")->md5, row) << "player " << i;
    EXPECT_NE(output.find(PlayerRun::EntryLine(ran)), std::string::npos) << "player " << i << "\n" << output;
    EXPECT_NE(output.find(": took " + release), std::string::npos) << "player " << i << "\n" << output;
  };
  const int per = kSanitized ? 2 : 6;
  std::vector<int> first, second, third, all;
  for (int i = 0; i < 3 * per; ++i) (i < per ? first : i < 2 * per ? second : third).push_back(i), all.push_back(i);

  std::vector<std::string> out = run(first);
  for (size_t k = 0; k < first.size(); ++k) endedOn(first[k], "1.0.2", "1.0.0", out[k]);

  // Halted: every install goes back to 1.0.1, which 1.0.2's re-signed statement authorises.
  Tool({"halt", "1.0.2", "--server", serverRoot.string(), "--platform", kPlatform, "--key", (keys / "release.key").string()});
  AwaitEdges({&edgeA, &edgeB}, "/version/Android/1.0.2/versions.csv.sig", "\"percent\":0");
  std::vector<int> both = first;
  both.insert(both.end(), second.begin(), second.end());
  out = run(both);
  for (size_t k = 0; k < both.size(); ++k) endedOn(both[k], "1.0.1", "1.0.1", out[k]);
  for (int i : first)
    EXPECT_NE(ReadFile(work / "fleet" / std::to_string(i) / "launcher-state.json").find("\"kind\": \"rollback\""),
              std::string::npos)
        << "player " << i << " records why it went back";

  // 1.0.1's content promoted as 1.0.3: no module file, its rows point at 1.0.1's folder.
  Tool({"promote", "1.0.1", "--as", "1.0.3", "--server", serverRoot.string(), "--platform", kPlatform, "--key",
        (keys / "release.key").string()});
  AwaitEdges({&edgeA, &edgeB}, "/version/Android/version.txt", "\"1.0.3\"");
  out = run(all);
  for (size_t k = 0; k < all.size(); ++k) endedOn(all[k], "1.0.3", "1.0.1", out[k]);
  EXPECT_EQ(Md5(ServerModule("1.0.1")), FindRow(ServerManifest("1.0.3"), "hotupdatedll")->md5);
  for (const std::string& line : server().accessLog())
    EXPECT_EQ(line.find("/1.0.3/hotupdatedll"), std::string::npos) << "the module is fetched where it lies: " << line;
}

}  // namespace
}  // namespace Integration
