#pragma once
// UpdateCheck: the launcher's update decision, as one frame routine.
//
//   version list  GET base/version/PLATFORM/version.txt; the latest version for the channel.
//                 Where config.bytes pins a root key, GET base/version/PLATFORM/timestamp.json
//                 in its place: the timestamp statement carries the version list; the key lists
//                 it names beyond the newest taken (base/version/keys/N.json) are walked first,
//                 and it must be signed by the newest list's timestamp key (KeyChain)
//   statement     GET its versions.csv.sig first (small): the release statement must check
//                 against config.bytes' releaseKey (or, under a key list, be signed by its release
//                 keys and be the statement the timestamp names; its own expiry is then not
//                 looked at: the timestamp's is) and name this platform, channel and version
//                 (a statement without a channel, of the older format, is refused);
//                 unexpired, released no later than MaxAheadSeconds past the device's clock, no
//                 earlier than the newest release taken before, and for no version older than
//                 the package's own (where config.bytes allows unsigned updates, none of this)
//   manifest      GET its versions.csv, which must be the bytes the statement names
//   rollout       a statement of a staged rollout (Rollout.h) that this install is outside of
//                 sends it to the release the rollout rolls out over: that statement and manifest
//                 are taken in its place, and may be older than the newest taken
//   patch index   when the statement names one: GET its delta/index.json once, which must be the
//                 bytes the statement names; taken, it is the deltas RowFetch uses (UseDeltas).
//                 One that fails in any way (not found, cut, out of time, other bytes, unreadable)
//                 only means no deltas: the release is taken all the same
//   decision      does the remote "hotupdatedll" row differ by MD5 from the local one?
//
// What a failure costs:
//   - a version list that fails, before any has arrived, moves to the next base URL of the
//     list, each once; after the last, the local module. Without a list the one base is asked
//     again, as a failed fetch below;
//   - a version list, statement or manifest that cannot be fetched (no answer, a cut, a
//     time-out, a status of 500 or more, 408, 429) is tried again, up to HttpRetryCount times in all, each
//     pause longer than the one before (RetryPause), on the next base of the list where it has
//     several: a failing mirror hands over to a healthy one;
//   - an answer that will not change when asked again is not a reason to ask that base again: a
//     statement that is refused (a bad signature, another release), a manifest that is not the
//     one its statement names, a status of 400 to 499 (not found, forbidden), or a body past
//     the document's limit. The check moves
//     to a base of the list not refused yet, or ends;
//   - the whole check ends after `budgetSeconds` of the app's clock, whatever it waits on.
// Every pass of one check chooses against the version the check started from, so a manifest
// that failed is asked for again rather than passed over for an older release.
//
// The check ends once, handing its Decision to the callback given to Run; the launcher takes its
// published state from it. The check does not know the launcher: it runs as a routine the
// launcher starts, and a GET answered after the check is gone is dropped.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/loop/Routine.h"
#include "engine/platform/AsyncOperation.h"
#include "engine/platform/Export.h"
#include "launcher/boot/detail/KeyChain.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/config/TimestampStatement.h"
#include "launcher/net/HttpTool.h"

namespace Orvane {

struct PatchIndex;
class VersionFileInfo;
class VersionInfo;

class ORVANE_API UpdateCheck {
 public:
  // Where a check starts: the version list, or the manifest of a version already chosen.
  enum class From { VersionList, Manifest };

  // What a check is asked, taken from the launcher's fields and config.bytes when it starts.
  struct Settings {
    std::vector<std::string> bases;  // update-server base URLs in order of preference
    bool baseList = true;            // `bases` is config.bytes' list (each tried once for the version list)
    size_t firstBase = 0;            // the base asked first
    From from = From::VersionList;
    std::string version;             // the version chosen before: passed over (VersionList) or asked (Manifest)
    int32_t channel = 0;             // the app's distribution channel
    std::string releaseKey;          // base64 public key statements must check against
    std::string rootKey;             // base64 root key of the key lists; when set, releaseKey is not used
    bool allowUnsigned = false;      // development servers: manifests taken without a statement
    std::string packageVersion;      // the package's own version: no older release is taken
    double budgetSeconds = AppConfig::DefaultUpdateCheckSeconds;  // the most the whole check takes
    std::string installId;           // places the install in staged rollouts; "" for LaunchState::InstallId
    std::string abi = OwnAbi();      // the SDK library this launcher is; a release for another is refused
  };
  // "liborvane.so.0.1": the soname of the library this launcher is built in.
  static std::string OwnAbi();

  // How a check ended.
  struct Decision {
    bool download = false;                 // the module must be downloaded: `row` is its remote row
    std::shared_ptr<VersionFileInfo> row;  // the module's remote row when it differs from the local one
    std::shared_ptr<VersionInfo> remote;   // the remote manifest taken; none when none was
    bool listTaken = false;                // a version list arrived and `version` was chosen from it
    std::string version;                   // the version chosen (or asked, From::Manifest)
    size_t base = 0;                       // the position in Settings::bases the check ended at
    bool answered = false;                 // bases[base] answered the version list
    EUpdateError error = EUpdateError::None;
    std::string cause;                     // why no remote manifest was taken; "" when one was
                                           // ("404 at ADDRESS for platform P", "no answer from
                                           // ADDRESS (...)", the statement's refusal, ...)
    int32_t retries = 0;                   // requests asked again after failing to arrive
    std::string notes;                     // the release notes of the statement taken
    std::string rolloutNote;               // "inside/outside the rollout of V at P %" where one was met
    std::string rolledBackFrom;            // the rollout this install was outside of, whose release was passed over
    std::shared_ptr<const PatchIndex> patches;  // the release's patch index; none: no deltas
  };

  // Tries of one check beyond the first, and the pause before the first retry (seconds); each
  // later pause doubles, up to RetryMostSeconds, times a random factor in [0.5, 1] so that many
  // apps failing together do not come back together.
  int32_t HttpRetryCount = 20;
  float retryHttpCD = 0.02f;
  int32_t curHttpRetryCount = 0;  // tries spent in the running check beyond the first
  static constexpr float RetryMostSeconds = 1.f;
  // A release statement released later than the device's clock plus this is refused.
  static constexpr int64_t MaxAheadSeconds = ReleaseStatement::MaxAheadSeconds;
  // Key lists taken in one start at most (a device asleep through more takes the rest next time).
  static constexpr int32_t MaxKeyListsPerStart = 64;

  UpdateCheck();
  ~UpdateCheck();
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  // The check as a frame routine, to be started on the launcher; `done` is called once at its
  // end (not when the routine is destroyed first).
  Engine::Routine Run(Settings settings, std::function<void(const Decision&)> done);

  // The pause before the n-th retry of a check (n >= 1).
  float RetryPause(int32_t retry) const;

  // Reads the local manifest from the persistent data folder into `into`; one that is missing,
  // empty or unreadable is logged and taken as an empty manifest.
  static void ReadLocalManifest(std::shared_ptr<VersionInfo>& into);
  // A version from the server names one folder on it: a single plain path part, without a
  // control character.
  static bool SafeVersionText(std::string_view version);
  // Whole seconds since 1970-01-01 00:00:00 UTC, as release statements count them.
  static int64_t UnixSeconds();

 private:
  class Reply;
  struct Pass;
  // What a pass under a key list learned: the timestamp taken, with the chain that checked it;
  // or why there is none, and whether asking again could change it.
  struct Trust {
    bool done = false;  // false: the check's time ran out
    std::optional<TimestampStatement> timestamp;
    std::optional<KeyChain> chain;
    std::string why;
    bool refused = false;
  };
  // The keys release statements are checked with: config.bytes' release key, or the key list's.
  struct ReleaseKeys {
    std::vector<std::string> keys;
    size_t threshold = 1;
  };
  static ReleaseKeys ReleaseKeysOf(const Settings& settings, const KeyChain* chain);

  // The version chosen from a version list's text; none after logging why the list is unusable
  // (the reason in *why).
  std::optional<std::string> ChooseVersion(const std::string& content, const Settings& settings,
                                           const std::string& passOver, std::string* why) const;
  std::optional<std::string> ChooseFrom(const std::vector<ChannelVersion>& list, const Settings& settings,
                                        const std::string& passOver, std::string* why) const;
  // The timestamp statement of `base`, with the key lists it needs walked (see above).
  Engine::Routine FetchTrust(const Settings& settings, std::string base, std::string platform, double deadline,
                             Trust* out);
  // The statement of `text` when it holds for the release asked (see above); none after logging
  // why it is refused (the reason in *why). `chain`: the key list's, or none for releaseKey.
  // `outside`: the statement of a rollout this install is outside of, which authorises its
  // release to be older than the newest taken.
  std::optional<ReleaseStatement> CheckStatement(const std::string& text, const Settings& settings,
                                                 const std::string& version, const KeyChain* chain,
                                                 const ReleaseStatement* outside, std::string* why) const;
  // The newest release taken on this platform, from the persistent data folder; none when none is
  // stored or the stored one does not check against `keys`.
  static std::optional<ReleaseStatement> NewestRelease(const ReleaseKeys& keys, const std::string& platform);
  static void StoreNewestRelease(const std::string& text);
  // The patch index of an answer to its GET (`arrived`: before the check's time was up; `ok`:
  // `text` is the body, else the error), when it is the one `statement` names and reads; none
  // after logging why not.
  static std::shared_ptr<const PatchIndex> TakePatchIndex(bool arrived, bool ok, const std::string& text,
                                                          const ReleaseStatement& statement,
                                                          const std::string& version);
  // The remote manifest of `content` and the module's row when it must be downloaded; none after
  // logging why the manifest cannot be used.
  std::optional<Decision> UseManifest(const std::string& content, const std::string& version) const;

  // Called by a GET's callback while the check lives: the answer to request `id`.
  void Deliver(int32_t id, const HttpTool::Answer& answer);

  std::shared_ptr<UpdateCheck*> self_;  // what the GETs' callbacks find the check through
  std::map<int32_t, Reply*> waiting_;   // GETs in flight, by request id, with the reply awaiting each
};

}  // namespace Orvane
