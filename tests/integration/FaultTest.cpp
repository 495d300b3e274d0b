// The launch against servers and machines that fail in the ways real ones do: a fault-injecting
// server in front of the published tree (dripped, cut, mislabelled, looping, endless and unanswered
// transfers, 503 storms), a data folder on a full disk, and a kill at every step of the boot. Each
// case must end in a module that was meant to run, with nothing partial left behind, and the next
// normal start must update as usual.

#include "integration/LaunchFixture.h"
#include "support/FaultServer.h"

#include <sys/mount.h>

#include <csignal>

namespace Integration {
namespace {

using TestSupport::Fault;
using TestSupport::FaultServer;

class FaultLaunchTest : public LaunchTest {
 public:
  // The package and releases 1.0.0 and 1.0.1, served by a fault server.
  FaultServer& StartFaultServer() {
    fs::create_directories(serverRoot);
    faults = std::make_unique<FaultServer>(serverRoot);
    Publish({faults->baseUrl()});
    return *faults;
  }

  // A first start that must end in the package's module, then a start against the repaired
  // server that must download and run 1.0.1.
  void ExpectPackageModuleThenRepair(const std::string& name) {
    PlayerRun run = RunPlayer(name);
    ExpectEntryOf(run, "1.0.0");
    ExpectNoModuleStored();
    ExpectDataFolderSound();

    faults->Clear();
    PlayerRun repaired = RunPlayer(name + "-repaired");
    ExpectEntryOf(repaired, "1.0.1");
    ExpectDataFolderSound();
  }

  std::unique_ptr<FaultServer> faults;
};

// ---------------------------------------------------------------- the fault server

struct TransferFault {
  const char* name;
  const char* suffix;  // the requests that get the fault
  Fault fault;
};
void PrintTo(const TransferFault& c, std::ostream* out) { *out << c.name; }

class TransferFaultTest : public FaultLaunchTest, public ::testing::WithParamInterface<TransferFault> {};

TEST_P(TransferFaultTest, FirstStartEndsInThePackageModuleAndTheRepairedServerUpdatesIt) {
  StartFaultServer().Inject(GetParam().suffix, GetParam().fault);
  ExpectPackageModuleThenRepair(GetParam().name);
  EXPECT_GT(faults->faulted(), 0) << "the fault was never reached";
}

// The drip and the unanswered request end through the low-speed limit (less than 1 KiB/s for
// 15 s), so each costs its 15 seconds.
INSTANTIATE_TEST_SUITE_P(
    Faults, TransferFaultTest,
    ::testing::Values(TransferFault{"ModuleDrip", "/1.0.1/hotupdatedll", Fault::Drip},
                      TransferFault{"ModuleResetMidBody", "/1.0.1/hotupdatedll", Fault::ResetMidBody},
                      TransferFault{"ModuleWrongLength", "/1.0.1/hotupdatedll", Fault::WrongLength},
                      TransferFault{"ModuleRedirectLoop", "/1.0.1/hotupdatedll", Fault::RedirectLoop},
                      TransferFault{"ModuleEndlessBody", "/1.0.1/hotupdatedll", Fault::EndlessBody},
                      TransferFault{"Module503", "/1.0.1/hotupdatedll", Fault::Storm5xx},
                      TransferFault{"ModuleNeverAnswered", "/1.0.1/hotupdatedll", Fault::NeverAnswer},
                      TransferFault{"ManifestEndlessBody", "/1.0.1/versions.csv", Fault::EndlessBody},
                      TransferFault{"ManifestResetMidBody", "/1.0.1/versions.csv", Fault::ResetMidBody},
                      TransferFault{"SignatureWrongLength", "/1.0.1/versions.csv.sig", Fault::WrongLength},
                      TransferFault{"SignatureRedirectLoop", "/1.0.1/versions.csv.sig", Fault::RedirectLoop},
                      TransferFault{"VersionListEndlessBody", "/version.txt", Fault::EndlessBody},
                      TransferFault{"VersionListNeverAnswered", "/version.txt", Fault::NeverAnswer},
                      TransferFault{"Everything503", "", Fault::Storm5xx}),
    [](const ::testing::TestParamInfo<TransferFault>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a full disk

// A tmpfs of `bytes` mounted on the data folder for the test's life; unmounted after.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, uint64_t bytes) : at_(at) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    error_ = mounted_ ? "" : std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string error_;
};

uint64_t TreeBytes(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

TEST_F(FaultLaunchTest, ADiskTooFullForTheModuleStartsNoDownloadAndKeepsThePackageModule) {
  StartFaultServer();
  // Room for the first-start copy of the package but not for the downloaded module beside it.
  Release("1.0.2", PaddedModule(HOTUPDATE_1_0_1, 4u << 20, work / "inputs" / "HotUpdate-1.0.2-padded.so", 7).string());
  const uint64_t module = fs::file_size(VersionFolder("1.0.2") / "hotupdatedll");
  {
    SmallDisk disk(data, TreeBytes(package) + (1u << 20));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    PlayerRun run = RunPlayer("full-disk");
    ExpectEntryOf(run, "1.0.0");
    EXPECT_TRUE(run.Has("hotupdatedll: not enough free space: " + std::to_string(module) + " bytes to download"))
        << run.output;
    EXPECT_TRUE(run.Has("took 1.0.2, but its module was not downloaded: hotupdatedll: not enough free space")) << run.output;
    for (const std::string& request : faults->requests())
      EXPECT_EQ(request.find("/1.0.2/hotupdatedll"), std::string::npos) << "a download was started: " << request;
    ExpectNoModuleStored();
    ExpectDataFolderSound();
  }
  // With room for it and the margin, the same start downloads it.
  SmallDisk roomy(data, TreeBytes(package) + 2 * module + (4u << 20));
  ASSERT_TRUE(roomy.mounted()) << roomy.error();
  PlayerRun run = RunPlayer("room");
  ExpectEntryOf(run, "1.0.1");
  EXPECT_EQ(Md5(*StoredModule()), Md5(ServerModule("1.0.2")));
}

TEST_F(FaultLaunchTest, FullDiskDuringTheFirstStartCopyRunsThePackageModule) {
  StartFaultServer();
  // One page: the first file of the copy fits, the local manifest does not.
  SmallDisk disk(data, 4096);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();

  PlayerRun run = RunPlayer("full-disk-copy");
  ExpectEntryOf(run, "1.0.0");
  EXPECT_TRUE(run.Has("No space left on device")) << run.output;
  EXPECT_FALSE(StoredModule()) << "a module was stored on a full disk";
  for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it)
    EXPECT_EQ(it->path().filename().string().find(".tmp-"), std::string::npos) << "partial file left: " << it->path();
}

// ---------------------------------------------------------------- a kill at every step

// The boot's steps, as its log lines show them; a player is killed as soon as each one appears.
TEST_F(FaultLaunchTest, KillAtEveryStepOfTheBootThenANormalStart) {
  StartFaultServer();
  PlayerRun whole = RunPlayer("whole");
  ExpectEntryOf(whole, "1.0.1");
  std::vector<std::string> steps;
  std::istringstream lines(whole.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t log = line.find("] log ");
    if (line.rfind("[frame ", 0) != 0 || log == std::string::npos) continue;
    std::string step = line.substr(log + 6, 24);  // the step's words, before any changing value
    if (step.find("Entry.Run") != std::string::npos) break;
    steps.push_back(step);
  }
  ASSERT_GE(steps.size(), 4u) << whole.output;

  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("killed at \"" + steps[i] + "\"");
    fs::remove_all(data);
    const std::string name = "kill-" + std::to_string(i);
    std::unique_ptr<ChildProcess> player = StartPlayer(name);
    const std::string seen = WaitForOutput(*player, work / ("player-" + name + ".log"), steps[i]);
    player->Kill();
    if (seen.empty()) continue;  // the player ended before it came to this step's line

    PlayerRun after = RunPlayer(name + "-after");
    ExpectEntryOf(after, "1.0.1");
    ExpectDataFolderSound();
  }
}

}  // namespace
}  // namespace Integration
