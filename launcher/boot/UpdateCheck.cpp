#include "launcher/boot/detail/UpdateCheck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/anim/Random.h"
#include "engine/data/JsonRecord.h"
#include "engine/loop/Time.h"
#include "engine/net/Url.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/File.h"
#include "engine/platform/Log.h"
#include "engine/platform/Platform.h"
#include "engine/data/Digest.h"
#include "launcher/boot/detail/KeyChain.h"
#include "launcher/boot/detail/LaunchState.h"
#include "launcher/config/PatchIndex.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/fetch/RowFetch.h"
#include "launcher/net/HttpTool.h"
#include "launcher/net/Printable.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"

namespace Orvane {

namespace Format = ReleaseFormat;
using Engine::Log;

namespace {

double Clock() { return Engine::Time::timeAsDouble(); }

std::string PlatformName() { return PathUtil::GetPlatformName().value_or(""); }

std::string Stamp() { return std::to_string(UpdateCheck::UnixSeconds()); }

}  // namespace

// One GET through the HTTP client, awaited by the check routine: done once its answer is in, or
// once the check's time is up (then `done` stays false and the answer is dropped when it comes).
class UpdateCheck::Reply : public Engine::AsyncOperation {
 public:
  // `maxBytes`: the most the document may hold; a longer one is a failed GET.
  Reply(UpdateCheck& check, const std::string& address, uint64_t maxBytes, double deadline)
      : check_(check), deadline_(deadline) {
    std::weak_ptr<UpdateCheck*> alive = check.self_;
    id_ = HttpTool::Instance()->HttpGetAnswer(
        address,
        [alive](int32_t id, const HttpTool::Answer& answer) {
          if (std::shared_ptr<UpdateCheck*> check = alive.lock()) (*check)->Deliver(id, answer);
        },
        maxBytes);
    check_.waiting_[id_] = this;
  }
  ~Reply() override { check_.waiting_.erase(id_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  bool isDone() const override { return done || Clock() >= deadline_; }
  // The server answered that it does not have the document or will not give it (a status of
  // 400 to 499 other than 408 and 429), or sent more than the document may hold: asking again
  // would get the same answer.
  bool refused() const {
    return !ok && (tooBig || (status >= 400 && status < 500 && status != 408 && status != 429));
  }
  // Why the document did not come, for the start's summary: the status and where ("404 at
  // ADDRESS for platform P"), the limit it passed, or that no answer came.
  std::string Cause(const std::string& address, const std::string& platform, uint64_t maxBytes) const {
    const std::string where = Engine::AddressForLog(address);
    if (tooBig) return where + " sent more than " + std::to_string(maxBytes) + " bytes";
    if (status > 0) return std::to_string(status) + " at " + where + " for platform " + platform;
    return "no answer from " + where + " (" + Printable(text) + ")";
  }

  bool done = false;
  bool ok = false;   // the response text arrived (otherwise `text` is the error text)
  long status = 0;   // the response's status code; 0 when no response arrived
  bool tooBig = false;  // the body passed the document's limit
  std::string text;  // the response text or the error text

 private:
  UpdateCheck& check_;
  double deadline_;
  int32_t id_ = 0;
};

UpdateCheck::UpdateCheck() : self_(std::make_shared<UpdateCheck*>(this)) {}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::Deliver(int32_t id, const HttpTool::Answer& answer) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;  // the routine that asked has ended
  Reply& reply = *it->second;
  waiting_.erase(it);
  reply.done = true;
  reply.ok = answer.ok;
  reply.status = answer.status;
  reply.tooBig = answer.tooBig;
  reply.text = answer.text;
}

float UpdateCheck::RetryPause(int32_t retry) const {
  // Doubling stops at the cap long before the exponent could overflow.
  const int doublings = std::clamp(retry - 1, 0, 24);
  const float nominal = std::min(RetryMostSeconds, std::ldexp(retryHttpCD, doublings));
  return nominal * Engine::Random::Range(0.5f, 1.f);
}

int64_t UpdateCheck::UnixSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

Engine::Routine UpdateCheck::Run(Settings s, std::function<void(const Decision&)> done) {
  Decision decision;
  curHttpRetryCount = 0;  // one retry budget per check
  // Deltas belong to the release a check takes: none until this one takes one.
  RowFetch::UseDeltas(nullptr, "");
  if (s.bases.empty()) {
    decision.error = EUpdateError::HttpUrlError;
    decision.cause = "config.bytes names no update server";
    Log::Error("update check: " + decision.cause + "; the local module runs");
    if (done) done(decision);
    co_return;
  }
  const double deadline = Clock() + std::max(0.0, s.budgetSeconds);
  // A pinned root key: the key lists and the timestamp decide what is trusted (development
  // servers that allow unsigned updates check nothing).
  const bool rootMode = !s.rootKey.empty() && !s.allowUnsigned;
  const std::string platform = PlatformName();
  const size_t bases = s.bases.size();
  size_t at = s.firstBase < bases ? s.firstBase : 0;
  std::vector<bool> refused(bases, false);
  bool askList = s.from == From::VersionList;
  // Against the version the check started from, not the one a failed manifest left behind.
  const std::string passOver = askList ? s.version : std::string();
  decision.version = s.version;

  // A failure asked again logs its line once: repeated ones are counted in the summary.
  std::string lastNote;
  auto note = [&lastNote](Engine::LogType type, const std::string& text) {
    if (text == lastNote) return;
    lastNote = text;
    Log::Write(type, text);
  };

  // What the pass ended in; each way on is below the loop's body.
  enum class Next { Taken, Retry, Refused, NextBase, Stop };
  auto pause = [&](double seconds) { return Engine::WaitForSeconds{static_cast<float>(std::min(seconds, deadline - Clock()))}; };
  for (;;) {
    Next next = Next::Stop;
    std::string why;
    const std::string base = s.bases[at];
    const std::string platformPath = Format::PlatformPath(base, platform);
    // Where the pass learns what the server offers: the timestamp statement, which carries the
    // version list, where config.bytes pins a root key; version.txt otherwise.
    std::optional<TimestampStatement> timestamp;
    std::optional<KeyChain> chain;
    bool listAsked = false, listRefused = false;
    std::optional<std::string> chosen;
    if (rootMode) {
      listAsked = true;
      Trust trust;
      co_await FetchTrust(s, base, platform, deadline, &trust);
      if (!trust.done) break;  // out of time
      if (trust.timestamp) {
        timestamp = std::move(trust.timestamp);
        chain = std::move(trust.chain);
        if (askList) chosen = ChooseFrom(timestamp->versionList, s, passOver, &why);
        else chosen = decision.version;
      } else {
        why = trust.why;
        listRefused = trust.refused;
        note(Engine::LogType::Error, std::string(Format::TimestampFile) + ": " + why);
      }
    } else if (askList) {
      listAsked = true;
      const std::string address = platformPath + "/" + Format::VersionListFile + "?time=" + Stamp();
      Log::Info("RequestRemoteVersion:" + Engine::AddressForLog(address));
      Reply list(*this, address, Format::MaxVersionListBytes, deadline);
      co_await list;
      if (!list.done) break;  // out of time
      if (list.ok) {
        chosen = ChooseVersion(list.text, s, passOver, &why);
      } else {
        why = list.Cause(address, platform, Format::MaxVersionListBytes);
        listRefused = list.refused();
        note(Engine::LogType::Log, std::string(Format::VersionListFile) + ": " + why);
      }
    }
    if (listAsked && askList) {
      if (chosen) {
        decision.listTaken = true;
        decision.version = *chosen;
        decision.answered = true;
      } else {
        // Before any list arrived, a list of bases is walked once; after the last, the local module.
        if (s.baseList && !decision.answered) next = at + 1 < bases ? Next::NextBase : Next::Stop;
        else next = listRefused ? Next::Refused : Next::Retry;
      }
    } else if (listAsked && !chosen) {
      next = listRefused ? Next::Refused : Next::Retry;
    }
    if (next == Next::Stop && why.empty()) {
      askList = true;
      const std::string folder = platformPath;
      std::string version = decision.version;
      std::optional<ReleaseStatement> statement;
      std::string statementText;
      bool trusted = s.allowUnsigned;
      // A staged rollout this install is outside of: the release it rolls out over is taken in
      // its place, as its statement authorises (once: that release's own rollout is not followed).
      std::optional<ReleaseStatement> outside;
      while (!trusted) {
        // The statement first: it is small, and a refused one spares the manifest's transfer.
        const std::string address =
            PathUtil::Combine(folder, Format::VersionFile(version, Format::ManifestSignatureFile)) + "?time=" + Stamp();
        Reply signature(*this, address, Format::MaxSignatureBytes, deadline);
        co_await signature;
        if (!signature.done) break;
        if (!signature.ok) {
          why = signature.Cause(address, platform, Format::MaxSignatureBytes);
          note(Engine::LogType::Error, std::string(Format::ManifestSignatureFile) + " of " + version + ": " + why);
          next = signature.refused() ? Next::Refused : Next::Retry;
          break;
        }
        if (timestamp && timestamp->StatementSha256(version) != Engine::Digest::Sha256Hex(signature.text)) {
          // The timestamp says which statement the server holds now: another one is old or forged.
          why = "the release statement of " + version +
                (timestamp->StatementSha256(version) ? " is not the one the timestamp names" : " is not named by the timestamp");
          Log::Error(std::string(Format::ManifestSignatureFile) + " of " + version + ": " + why + "; refused");
          next = Next::Refused;
          break;
        }
        if (!(statement = CheckStatement(signature.text, s, version, chain ? &*chain : nullptr, outside ? &*outside : nullptr,
                                         &why))) {
          next = Next::Refused;
          break;
        }
        if (!outside && statement->rollout) {
          const int64_t now = UnixSeconds();
          const int32_t percent = statement->rollout->PercentAt(now);
          // The install's id is drawn the first time a rollout asks for it.
          const std::string installId = s.installId.empty() ? LaunchState::InstallId() : s.installId;
          if (!statement->rollout->Takes(installId, version, now)) {
            Log::Info("this install is outside the rollout of " + version + " (" + std::to_string(percent) +
                      " %): the release it rolls out over, " + Printable(statement->rollout->over) + ", is taken");
            decision.rolloutNote = "outside the rollout of " + version + " at " + std::to_string(percent) + " %";
            outside = std::move(statement);
            version = outside->rollout->over;
            statement.reset();
            continue;
          }
          decision.rolloutNote = "inside the rollout of " + version + " at " + std::to_string(percent) + " %";
        }
        statementText = std::move(signature.text);
        trusted = true;
      }
      if (!trusted && next == Next::Stop && why.empty()) break;  // out of time
      if (trusted) {
        // The manifest of the version; the query is written with a blank on each side of "=".
        const std::string address =
            PathUtil::Combine(folder, Format::VersionFile(version, Format::ManifestFile)) + "?time = " + Stamp();
        Log::Info("getremoteVersionInfo:" + Engine::AddressForLog(address));
        Reply manifest(*this, address, Format::MaxManifestBytes, deadline);
        co_await manifest;
        if (!manifest.done) break;
        if (!manifest.ok) {
          why = manifest.Cause(address, platform, Format::MaxManifestBytes);
          note(Engine::LogType::Log, std::string(Format::ManifestFile) + " of " + version + ": " + why);
          next = manifest.refused() ? Next::Refused : Next::Retry;
        } else if (statement && !statement->Covers(manifest.text)) {
          Log::Error(std::string(Format::ManifestFile) + " of " + version +
                     ": the manifest does not match its signed release statement; refused");
          why = "the manifest of " + version + " is not the one its release statement names";
          next = Next::Refused;
        } else if (std::optional<Decision> used = UseManifest(manifest.text, version)) {
          if (statement) {
            std::optional<ReleaseStatement> newest = NewestRelease(ReleaseKeysOf(s, chain ? &*chain : nullptr), platform);
            if (!newest || statement->released > newest->released) StoreNewestRelease(statementText);
            used->notes = statement->notes;
          }
          used->listTaken = decision.listTaken;
          used->answered = decision.answered;
          used->base = at;
          used->rolloutNote = decision.rolloutNote;
          if (outside) used->rolledBackFrom = outside->version;
          decision = std::move(*used);
          next = Next::Taken;
          // Then the patch index the statement names, once: the release is taken whatever comes
          // of it, and a refused or missing index only means no deltas.
          if (statement && statement->patchIndexSha256) {
            const std::string release = version.empty() ? folder : PathUtil::Combine(folder, version);
            const std::string address = PathUtil::Combine(release, Format::PatchIndexFile);
            Log::Info("patch index:" + Engine::AddressForLog(address));
            Reply index(*this, address, Format::MaxPatchIndexBytes, deadline);
            co_await index;
            decision.patches = TakePatchIndex(index.done, index.ok, index.text, *statement, version);
            if (decision.patches) RowFetch::UseDeltas(decision.patches, release);
          }
        } else {
          why = "the manifest of " + version + " is unreadable";
          next = Next::Refused;
        }
      }
    }

    if (next == Next::Taken) break;
    decision.cause = why;
    if (next == Next::Stop) break;
    if (next == Next::Refused) {
      // Not asked of this base again: another base of the list not refused yet, or the end.
      refused[at] = true;
      size_t other = at;
      for (size_t step = 1; step < bases && refused[other]; ++step) other = (at + step) % bases;
      if (refused[other]) break;
      at = other;
      co_await pause(retryHttpCD);
    } else if (next == Next::NextBase) {
      ++at;
      co_await pause(retryHttpCD);
    } else {  // Retry
      if (curHttpRetryCount >= HttpRetryCount) break;
      ++curHttpRetryCount;
      // A mirror that fails hands over to the next one not refused.
      for (size_t step = 1; step < bases; ++step) {
        const size_t other = (at + step) % bases;
        if (!refused[other]) {
          at = other;
          break;
        }
      }
      co_await pause(RetryPause(curHttpRetryCount));
    }
    if (Clock() >= deadline) break;
  }
  if (!decision.remote && Clock() >= deadline) {
    decision.cause = "the update check ran out of its " + std::to_string(static_cast<int64_t>(s.budgetSeconds)) + " s" +
                     (decision.cause.empty() ? "" : " (last: " + decision.cause + ")");
    Log::Error("update check: " + decision.cause + "; the local module runs");
  }
  if (!decision.remote && decision.error == EUpdateError::None) decision.error = EUpdateError::NetError;
  decision.base = at;
  decision.retries = curHttpRetryCount;
  if (done) done(decision);
}

std::optional<std::string> UpdateCheck::ChooseVersion(const std::string& content, const Settings& s,
                                                      const std::string& passOver, std::string* why) const {
  std::string unread;
  auto list = Engine::FromJson<std::vector<ChannelVersion>>(content, &unread);
  // The reason names the place and the kind of fault, not the server's text; the length tells
  // what came.
  if (!list) {
    *why = Printable("version.txt (" + std::to_string(content.size()) + " bytes) is no version list: " + unread);
    Log::Info(*why);
    return std::nullopt;
  }
  return ChooseFrom(*list, s, passOver, why);
}

std::optional<std::string> UpdateCheck::ChooseFrom(const std::vector<ChannelVersion>& list, const Settings& s,
                                                   const std::string& passOver, std::string* why) const {
  auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    *why = reason;
    Log::Info(reason);
    return std::nullopt;
  };
  if (list.empty()) return fail("version.txt: the version list is empty");
  std::string chosen = passOver;
  for (const ChannelVersion& entry : list) {
    if (entry.channel == s.channel && entry.version != chosen) {
      chosen = entry.version;
      break;
    }
  }
  if (chosen.empty()) chosen = list.back().version;
  // An empty version is skipped by the join: the manifest beside the version list.
  if (!chosen.empty() && !SafeVersionText(chosen)) return fail("version.txt: refused version \"" + Printable(chosen) + "\"");
  return chosen;
}

UpdateCheck::ReleaseKeys UpdateCheck::ReleaseKeysOf(const Settings& s, const KeyChain* chain) {
  if (chain) return {chain->Newest().releaseKeys, static_cast<size_t>(chain->Newest().releaseThreshold)};
  return {{s.releaseKey}, 1};
}

std::optional<ReleaseStatement> UpdateCheck::CheckStatement(const std::string& text, const Settings& s,
                                                            const std::string& version, const KeyChain* chain,
                                                            const ReleaseStatement* outside, std::string* why) const {
  auto refuse = [&](const std::string& reason) -> std::optional<ReleaseStatement> {
    *why = "the release statement of " + version + " was refused: " + reason;
    Log::Error(std::string(Format::ManifestFile) + " of " + version + ": " + reason + "; refused");
    return std::nullopt;
  };
  if (!chain && s.releaseKey.empty()) return refuse("no releaseKey or rootKey in config.bytes to check its signature");
  if (ReleaseStatement::IsBareSignature(text))
    return refuse("signed in the old form, without a release statement (taken only where config.bytes allows "
                  "unsigned updates)");
  std::string unread;
  std::optional<ReleaseStatement> statement;
  if (chain) {
    statement = chain->ReadRelease(text, &unread);
    if (!statement) return refuse(unread);
  } else {
    statement = ReleaseStatement::Read(text, s.releaseKey, &unread);
    // A statement the pinned key did not sign is named so in the summary.
    if (!statement && unread == "bad signature") return refuse("not signed by the release key config.bytes pins");
    if (!statement) return refuse(Printable(unread));  // may quote the server's text
  }
  // The statement must be for what was asked: another platform's or version's manifest, even a
  // well signed one, is not this release.
  const std::string platform = PlatformName();
  if (statement->platform != platform)
    return refuse("the release statement is for platform \"" + Printable(statement->platform) + "\", not " + platform);
  if (statement->version != version)
    return refuse("the release statement is for version \"" + Printable(statement->version) + "\"");
  // Another channel's release (a beta listed in this channel's version list) is not this one; one
  // of the older format names none and could be any channel's.
  if (!statement->channel)
    return refuse("the release statement names no channel (an older format): publish the release again");
  if (*statement->channel != s.channel)
    return refuse("the release statement is for channel " + std::to_string(*statement->channel) + ", not " +
                  std::to_string(s.channel));
  const int64_t now = UnixSeconds();
  // Under a key list the timestamp keeps releases fresh: a statement's own expiry is for the
  // launchers that pin the release key alone.
  if (!chain && statement->expires <= now)
    return refuse("the release expired at " + std::to_string(statement->expires) + " (now " + std::to_string(now) + ")");
  // A release time from the future would floor every honest release after it.
  if (statement->released > now + MaxAheadSeconds)
    return refuse("released at " + std::to_string(statement->released) + ", more than " +
                  std::to_string(MaxAheadSeconds / 3600) + " h after the device's clock (" + std::to_string(now) + ")");
  // The package's own release is the first floor: a fresh install is never taken below it.
  if (!s.packageVersion.empty() && LaunchState::CompareVersions(statement->version, s.packageVersion) < 0)
    return refuse("version " + Printable(statement->version) + " is older than the package's own (" +
                  Printable(s.packageVersion) + "): an older release is never taken");
  // The module must be built for this launcher's library: loading another one's would fail or
  // worse, so the release is refused before its module is fetched.
  if (!statement->abi.empty() && statement->abi != s.abi)
    return refuse("its module is built for " + Printable(statement->abi) + ", not this launcher's " + s.abi);
  std::optional<ReleaseStatement> newest = NewestRelease(ReleaseKeysOf(s, chain), platform);
  // The release a rollout rolls out over may be older than the newest taken: the newer statement
  // authorises going back to it, and to nothing else.
  if (outside && outside->rollout && outside->rollout->over == statement->version) newest.reset();
  if (newest && statement->released < newest->released)
    return refuse("released at " + std::to_string(statement->released) + ", before the newest release taken (" +
                  Printable(newest->version) + ", released at " + std::to_string(newest->released) +
                  "): an older release is never taken again");
  return statement;
}

std::shared_ptr<const PatchIndex> UpdateCheck::TakePatchIndex(bool arrived, bool ok, const std::string& text,
                                                             const ReleaseStatement& statement,
                                                             const std::string& version) {
  const std::string what = std::string(Format::PatchIndexFile) + " of " + version;
  if (!arrived) {
    Log::Info(what + " did not arrive within the update check's time: no deltas");
    return nullptr;
  }
  if (!ok) {
    Log::Info(what + " could not be fetched (" + Printable(text) + "): no deltas");
    return nullptr;
  }
  if (!statement.CoversPatchIndex(text)) {
    Log::Error(what + " (" + std::to_string(text.size()) +
               " bytes) does not match its signed release statement: refused, no deltas");
    return nullptr;
  }
  std::string why;
  std::optional<PatchIndex> index = PatchIndex::Read(text, &why);
  if (!index) {
    Log::Error(what + ": " + Printable(why) + "; no deltas");
    return nullptr;
  }
  size_t patches = 0;
  for (const PatchIndex::Row& row : index->rows) patches += row.patches.size();
  Log::Info(what + ": " + std::to_string(index->rows.size()) + " rows, " + std::to_string(patches) + " patches");
  return std::make_shared<const PatchIndex>(std::move(*index));
}

std::optional<ReleaseStatement> UpdateCheck::NewestRelease(const ReleaseKeys& keys, const std::string& platform) {
  const std::string path = Engine::Platform::persistentDataPath() + "/" + Format::NewestReleaseFile;
  std::string text;
  if (Engine::ReadFileInto(path, text, Format::MaxSignatureBytes, Engine::FollowLinks::No)) return std::nullopt;
  std::string why;
  std::optional<ReleaseStatement> stored = ReleaseStatement::Read(text, keys.keys, keys.threshold, &why);
  // One that does not check against the release keys (damaged, of another key, or of one a key
  // list has revoked, which may have signed a release time far ahead) floors nothing.
  if (!stored) {
    Log::Error(std::string(Format::NewestReleaseFile) + " is not a release statement of the release keys (" + why +
               "); ignored");
    return std::nullopt;
  }
  if (stored->platform != platform) return std::nullopt;
  return stored;
}

void UpdateCheck::StoreNewestRelease(const std::string& text) {
  const std::string path = Engine::Platform::persistentDataPath() + "/" + Format::NewestReleaseFile;
  try {
    Engine::WriteFileAtomic(path, text, /*flush=*/true, Engine::OwnerOnlyFile);
  } catch (const std::exception& e) {
    Log::Error(std::string(Format::NewestReleaseFile) + " could not be stored: " + e.what());
  }
}

Engine::Routine UpdateCheck::FetchTrust(const Settings& s, std::string base, std::string platform, double deadline,
                                        Trust* out) {
  auto refuse = [out](std::string why) {
    out->why = std::move(why);
    out->refused = true;
  };
  const std::string address = Format::PlatformPath(base, platform) + "/" + Format::TimestampFile + "?time=" + Stamp();
  Log::Info("RequestTimestamp:" + Engine::AddressForLog(address));
  Reply reply(*this, address, Format::MaxTimestampBytes, deadline);
  co_await reply;
  if (!reply.done) co_return;
  out->done = true;
  if (!reply.ok) {
    out->why = reply.Cause(address, platform, Format::MaxTimestampBytes);
    out->refused = reply.refused();
    co_return;
  }
  std::string why;
  std::optional<TimestampStatement> unchecked = TimestampStatement::ReadUnchecked(reply.text, &why);
  if (!unchecked) co_return refuse("the timestamp was refused: " + Printable(why));
  KeyChain chain = KeyChain::Load(s.rootKey);
  const int64_t now = UnixSeconds();
  if (unchecked->keyList < chain.Newest().number)
    co_return refuse("key list refused: the timestamp names key list " + std::to_string(unchecked->keyList) +
                     ", older than the newest taken (" + std::to_string(chain.Newest().number) + ")");
  // The lists up to the one the timestamp names, and past it while the newest has expired (as far
  // as the server goes); at most MaxKeyListsPerStart in one start.
  bool walked = false;
  for (int32_t step = 0; step < MaxKeyListsPerStart && (chain.Newest().number < unchecked->keyList || chain.Expired(now));
       ++step) {
    const int64_t number = chain.Newest().number + 1;
    const std::string listAddress = Format::KeyListPath(base, number);
    Reply list(*this, listAddress, Format::MaxKeyListBytes, deadline);
    co_await list;
    if (!list.done) {
      out->done = false;
      co_return;
    }
    if (!list.ok) {
      if (list.status == 404 && number > unchecked->keyList) break;  // no newer list on the server
      out->why = "key list " + std::to_string(number) + " could not be fetched: " +
                 list.Cause(listAddress, platform, Format::MaxKeyListBytes);
      out->refused = list.refused();
      co_return;
    }
    if (!chain.Take(list.text, &why)) co_return refuse("key list refused: " + Printable(why));
    walked = true;
  }
  if (walked) chain.Save();
  if (chain.Expired(now))
    co_return refuse("key list refused: key list " + std::to_string(chain.Newest().number) + " expired at " +
                     std::to_string(chain.Newest().expires) + " and the server holds no newer one");
  std::optional<TimestampStatement> timestamp = chain.TakeTimestamp(reply.text, platform, now, &why);
  if (!timestamp) co_return refuse(why);
  chain.Save();
  out->timestamp = std::move(timestamp);
  out->chain = std::move(chain);
}

std::optional<UpdateCheck::Decision> UpdateCheck::UseManifest(const std::string& content,
                                                              const std::string& version) const {
  try {
    auto manifest = GloablVersionTool::ToRemoteVersionInfo(content);
    if (!manifest) throw std::runtime_error(std::string(Format::ManifestFile) + " of " + version + " holds no manifest");
    Decision decision;
    decision.version = version;
    decision.remote = manifest;
    decision.row = GloablVersionTool::CheckFileNeedDownLoad(Format::ModuleBundle);
    decision.download = decision.row != nullptr;
    return decision;
  } catch (const std::exception& e) {
    Log::Error("remote manifest unreadable: " + Printable(e.what()));
    return std::nullopt;
  }
}

void UpdateCheck::ReadLocalManifest(std::shared_ptr<VersionInfo>& into) {
  const std::string& folder = Engine::Platform::persistentDataPath();
  try {
    if (auto manifest = GloablVersionTool::ReadLocalVersion(folder)) {
      into = manifest;
      return;
    }
    Log::Error("local manifest " + folder + "/" + Format::ManifestFile + " is empty; taken as an empty manifest");
  } catch (const std::exception& e) {
    Log::Error(std::string("local manifest unreadable, taken as an empty manifest: ") + e.what());
  }
  into = std::make_shared<VersionInfo>();
  GloablVersionTool::localVersionInfo = into;
}

bool UpdateCheck::SafeVersionText(std::string_view version) { return Format::SafeVersion(version); }

std::string UpdateCheck::OwnAbi() { return ORVANE_SONAME; }

}  // namespace Orvane
