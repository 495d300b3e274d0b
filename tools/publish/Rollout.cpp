// rollout | halt | promote: staged rollouts, halts and promotions as re-signed release statements,
// and promote V --as W, which publishes V's content as a new version without the module file.
//
// Nothing of a version folder changes but its statement, versions.csv.sig, which the cache rules
// keep short-lived (docs/update-server.md); the manifest and the files stay as caches hold them.
// promote --as writes only W's manifest and statement: its rows keep the versions of the folders
// that hold their files, so launchers fetch them from where they were always fetched.

#include "tools/publish/Rollout.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/data/Digest.h"
#include "engine/data/Signature.h"
#include "engine/platform/AtomicFile.h"
#include "launcher/config/ReleaseFormat.h"
#include "launcher/version/GloablVersionTool.h"
#include "tools/publish/CodeBundles.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/Keys.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ServerTree.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;

// Shared by the d unit of Step and by the expiry of a promoted version, so both count a day as
// 86400 seconds.
constexpr int64_t SecondsPerDay = 24 * 60 * 60;

// "1d:10" -> (86400, 10); units d, h, m.
RolloutStep Step(const std::string& text, int64_t now) {
  // It only throws. The RolloutStep return type is there so that each check below can end in
  // "return fail()".
  auto fail = [&]() -> RolloutStep {
    throw PublishError("--at \"" + text + "\": give DURATION:PERCENT, the duration in d, h or m from now (1d:10, 12h:50)");
  };
  const size_t colon = text.find(':');
  // At least one digit and the unit letter must stand before the colon: "1d:10" has it at index 2,
  // while "d:10" has it at 1 and is refused.
  if (colon == std::string::npos || colon < 2) return fail();
  int64_t amount = 0;
  int32_t percent = 0;
  const char* begin = text.data();
  auto [end, ec] = std::from_chars(begin, begin + colon - 1, amount);
  // from_chars stops at the first character that is no digit, so the end must be exactly the unit
  // letter: "1x2d:10" stops at the x and is refused. It also reads a minus sign, hence the test
  // for negatives. Zero passes and gives a step that starts at now.
  if (ec != std::errc() || end != begin + colon - 1 || amount < 0) return fail();
  auto [pend, pec] = std::from_chars(begin + colon + 1, begin + text.size(), percent);
  // Text after the number is refused, so "1d:10%" fails. The size of the percentage is not judged
  // here; MakeRollout hands the finished rollout to Fault.
  if (pec != std::errc() || pend != begin + text.size()) return fail();
  const char unit = text[colon - 1];
  const int64_t scale = unit == 'd' ? SecondsPerDay : unit == 'h' ? 3600 : unit == 'm' ? 60 : 0;
  // The scale test comes first because the division needs a scale other than zero. The limit is
  // ten years of 365 days, checked by division before the multiplication so that the product
  // cannot overflow: 3650d or 87600h pass, 3651d or 87601h do not.
  if (scale == 0 || amount > 3650 * SecondsPerDay / scale) return fail();
  return RolloutStep{now + amount * scale, percent};
}

// The keys whose signatures on existing statements are accepted: the release keys of the newest
// key list, if there is one, and the public halves of the keys this run signs with. RunRelease
// gathers the same set. A key found in both places is simply in the result twice.
std::vector<std::string> PublicKeysFor(const fs::path& server, const std::vector<std::string>& keys) {
  std::vector<std::string> publicKeys;
  if (const ServerKeyLists lists = ReadServerKeyLists(server); lists.newest()) publicKeys = lists.newest()->releaseKeys;
  for (const std::string& key : keys) publicKeys.push_back(Engine::Ed25519PublicKey(key));
  return publicKeys;
}

// The channel plays no part here; callers compare it through the statement.
bool Listed(const std::vector<ChannelVersion>& list, const std::string& version) {
  return std::any_of(list.begin(), list.end(), [&](const ChannelVersion& e) { return e.version == version; });
}

// promote V --as W: V's content as the new version W.
void PromoteAs(const RolloutOptions& o, const fs::path& platformFolder, const std::vector<ChannelVersion>& list,
               const ReleaseStatement& from, const std::vector<std::string>& keys, const std::vector<std::string>& publicKeys) {
  // RunRollout calls this only when --as is given, so the optional holds a value. All checks on W
  // and on V's manifest come before the first write.
  const std::string& target = *o.as;
  CheckVersion("--as", target);
  RefuseExisting(platformFolder, target);
  // --channel wins, else V's own channel is used. RunRollout has already refused a statement
  // without a channel, so the 0 is not reached.
  const int32_t channel = o.channel.value_or(from.channel.value_or(0));
  CheckChannelOfVersion(list, channel, target);
  if (o.expiresInDays < MinExpiresInDays || o.expiresInDays > MaxExpiresInDays)
    throw PublishError("--expires-in " + std::to_string(o.expiresInDays) + ": give " + std::to_string(MinExpiresInDays) +
                       " to " + std::to_string(MaxExpiresInDays) + " days");
  const fs::path manifestFile = platformFolder / Format::VersionFile(o.version, Format::ManifestFile);
  const std::string text = ReadInputText("--server", manifestFile);
  // W's statement will sign this content afresh, so it must still be what V's statement vouches
  // for. Without the check, a versions.csv changed after signing would get a valid signature under
  // W.
  if (!from.Covers(text)) throw PublishError(manifestFile.string() + ": not the manifest its statement names");
  std::shared_ptr<VersionInfo> manifest;
  try {
    manifest = GloablVersionTool::ToRemoteVersionInfo(text);
  } catch (const std::exception& e) {
    throw PublishError(manifestFile.string() + ": " + e.what());
  }
  if (!manifest) throw PublishError(manifestFile.string() + ": holds no manifest");
  // Each row keeps the folder its file lies in; a row that names none lay in V's.
  manifest->version = target;
  // With V 1.0.3 and W 1.0.4, a row that says 1.0.1 keeps it and an empty one becomes 1.0.3. None
  // may point to 1.0.4, whose folder gets no content files.
  for (const auto& row : manifest->infoList)
    if (row->version.empty()) row->version = RowText(o.version);
  // Built once the version and rows are final. The same string is hashed into the statement and
  // written to disk, so the two cannot differ.
  const std::string csv = ManifestText(*manifest);

  const int64_t now = NowSeconds();
  ReleaseStatement statement;
  statement.platform = o.platform;
  statement.channel = channel;
  statement.version = target;
  statement.manifestSha256 = Engine::Digest::Sha256Hex(csv);
  // Strictly later than each release time that LatestReleaseTime counts. With now 1000, a latest
  // of 900 gives 1000 and a latest of 1000 gives 1001.
  statement.released = std::max(now, CheckedAdd(LatestReleaseTime(platformFolder, list, publicKeys, now), 1, "release time"));
  statement.expires = CheckedAdd(statement.released, int64_t{o.expiresInDays} * SecondsPerDay, "expiry");
  statement.notes = o.notes.value_or(from.notes);
  // The content is V's, so its SDK name is taken over from the signed statement. No patch index is
  // set, since W's folder gets no deltas, and a staged rollout of V is not carried over to W.
  statement.abi = from.abi;

  // The folder is made beside its place and renamed in whole, as release does.
  const fs::path folder = platformFolder / target;
  // It lies in the same parent folder as W, so the rename below stays within one folder. The
  // process id keeps runs apart, and a leftover of the same name is removed first.
  const fs::path staging = platformFolder / ("." + target + ".staging-" + std::to_string(::getpid()));
  fs::remove_all(staging);
  fs::create_directory(staging);
  try {
    WriteFiles(staging,
               {{Format::ManifestFile, std::vector<uint8_t>(csv.begin(), csv.end())},
                {Format::ManifestSignatureFile, [&] {
                   // Signing happens inside the try block, so a failure here also removes the
                   // staging folder.
                   const std::string sig = statement.Signed(keys);
                   return std::vector<uint8_t>(sig.begin(), sig.end());
                 }()}},
               true);
    // A plain rename is enough, without the exchange ReplaceFolder does, because RefuseExisting
    // has ruled out a folder of that name.
    fs::rename(staging, folder);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    throw;
  }
  // The list is written last, so version.txt does not name W before its folder is complete.
  WriteVersionList(platformFolder / Format::VersionListFile, WithFirst(list, channel, target));
  std::printf("promote: %s's content published as %s for channel %d (%zu rows, their files where they lie); released %s\n",
              o.version.c_str(), target.c_str(), channel, manifest->infoList.size(),
              Format::ReadableTime(statement.released).c_str());
}

}  // namespace

// Settles the older release first, then checks it, then builds the schedule, and returns only a
// rollout in which Fault finds nothing wrong. It writes nothing, so callers can run it before they
// sign.
Rollout MakeRollout(const RolloutPlan& plan, const fs::path& platformFolder, const std::vector<ChannelVersion>& list,
                    int32_t channel, const std::string& version, int64_t released,
                    const std::vector<std::string>& publicKeys, int64_t now) {
  Rollout rollout;
  rollout.percent = plan.percent;
  rollout.over = plan.over;
  if (rollout.over.empty()) {
    auto from = std::find_if(list.begin(), list.end(),
                             [&](const ChannelVersion& e) { return e.channel == channel && e.version == version; });
    // The search starts just behind the version's own entry, or at the front when release has not
    // listed it yet. For channel 1 and the list 1.0.3 (channel 1), 2.0.0 (channel 2), 1.0.2
    // (channel 1), version 1.0.3 gets 1.0.2, and an unlisted 1.0.4 gets 1.0.3.
    from = from == list.end() ? list.begin() : from + 1;
    for (auto entry = from; entry != list.end(); ++entry)
      if (entry->channel == channel && entry->version != version) {
        rollout.over = entry->version;
        break;
      }
    if (rollout.over.empty())
      throw PublishError(version + ": channel " + std::to_string(channel) +
                         " has no earlier release in version.txt to roll out over (give --over)");
  }
  if (!Listed(list, rollout.over))
    throw PublishError("--over " + rollout.over + ": not in version.txt (launchers that pin the root key find its "
                       "statement through the timestamp, which names listed versions only)");
  const ReleaseStatement over = ReadStatement(platformFolder, rollout.over, publicKeys);
  if (over.channel != channel)
    throw PublishError("--over " + rollout.over + ": its statement is not channel " + std::to_string(channel) +
                       "'s; that channel's launchers would refuse it");
  // Equal times are refused too: the release gone back to must be strictly older.
  if (over.released >= released)
    throw PublishError("--over " + rollout.over + ": released no earlier than " + version +
                       "; a rollout goes back to an older release");
  // Steps count from now and not from the release time, which may be earlier for an existing
  // release or later when it was pushed past its predecessors.
  for (const std::string& step : plan.steps) rollout.schedule.push_back(Step(step, now));
  // Steps may be given in any order. Those that fall on the same second, such as 1d:10 and 24h:50,
  // keep the order they were given in.
  std::stable_sort(rollout.schedule.begin(), rollout.schedule.end(),
                   [](const RolloutStep& a, const RolloutStep& b) { return a.at < b.at; });
  if (std::string fault = rollout.Fault(version); !fault.empty()) throw PublishError(version + ": " + fault);
  return rollout;
}

std::string DescribeRollout(const Rollout& rollout) {
  std::string text = "rollout: " + std::to_string(rollout.percent) + " % over " + rollout.over;
  for (size_t i = 0; i < rollout.schedule.size(); ++i)
    text += std::string(i == 0 ? ", then " : ", ") + std::to_string(rollout.schedule[i].percent) + " % from " +
            Format::ReadableTime(rollout.schedule[i].at);
  return text;
}

// All actions share the checks up to the channel test. After that, promote with --as makes a new
// version, while the others change only the rollout and format of the existing statement and sign
// it again; its release time, expiry and manifest hash stay as they were.
void RunRollout(const RolloutOptions& o) {
  CheckPlatform("--platform", o.platform);
  CheckVersion(o.action, o.version);
  const std::vector<std::string> keys = SigningKeys(o.server, o.key, o.moreKeys);
  const std::vector<std::string> publicKeys = PublicKeysFor(o.server, keys);
  const fs::path platformFolder = o.server / Format::PlatformFolder(o.platform);
  const std::vector<ChannelVersion> list = ReadVersionList(platformFolder / Format::VersionListFile);
  if (!Listed(list, o.version)) throw PublishError(o.action + " " + o.version + ": not in " + (platformFolder / Format::VersionListFile).string());
  ReleaseStatement statement = ReadStatement(platformFolder, o.version, publicKeys);
  if (!statement.channel) throw PublishError(o.version + ": its statement names no channel (an older format): publish it again as a new version");

  if (o.action == "promote" && o.as) {
    PromoteAs(o, platformFolder, list, statement, keys, publicKeys);
    RefreshAfter(o.server, o.platform, o.timestampKey);
    return;
  }
  const int64_t now = NowSeconds();
  std::string done;
  if (o.action == "rollout") {
    RolloutPlan plan = o.rollout;
    // An explicit --over comes first, then the release the running rollout already uses, and only
    // then the search in MakeRollout. Raising the share without --over thus keeps the same older
    // release.
    if (plan.over.empty() && statement.rollout) plan.over = statement.rollout->over;
    // The new rollout replaces the old one whole: scheduled steps that are not given again are
    // dropped.
    statement.rollout = MakeRollout(plan, platformFolder, list, *statement.channel, o.version, statement.released,
                                    publicKeys, now);
    done = DescribeRollout(*statement.rollout);
  } else if (o.action == "halt") {
    // Nobody takes it from now on: every install goes back to (or keeps) the release it rolls out over.
    RolloutPlan plan;
    plan.percent = 0;
    // A release that is not in a rollout can be halted as well: the name stays empty and
    // MakeRollout looks for the channel's earlier release, or throws when there is none.
    if (statement.rollout) plan.over = statement.rollout->over;
    statement.rollout = MakeRollout(plan, platformFolder, list, *statement.channel, o.version, statement.released,
                                    publicKeys, now);
    done = "halted: installs go back to " + statement.rollout->over;
  } else {
    if (!statement.rollout) throw PublishError("promote " + o.version + ": not in a staged rollout (give --as to publish its content as a new version)");
    statement.rollout.reset();
    done = "promoted: every install takes it";
  }
  // Set after the branches because it follows from their result: a promoted statement goes back to
  // the plain format.
  statement.format = statement.rollout ? ReleaseStatement::FormatWithRollout : ReleaseStatement::Format;
  WriteStatement(platformFolder, statement, keys);
  std::printf("%s: %s %s %s\n", o.action.c_str(), o.platform.c_str(), o.version.c_str(), done.c_str());
  RefreshAfter(o.server, o.platform, o.timestampKey);
}

}  // namespace Orvane::Publish
