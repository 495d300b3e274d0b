// list: what a server tree offers, for people: per platform its versions newest first, the channel
// each serves and whether it is the one the channel's launchers are offered, release times,
// expiries, rollouts (the share now and the steps to come) and notes, in readable dates; the
// key list and the timestamp where the tree has them. Statements are read, not checked (verify
// checks). --json gives the same as one document.

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "launcher/config/ReleaseFormat.h"
#include "launcher/config/ReleaseStatement.h"
#include "launcher/config/TimestampStatement.h"
#include "launcher/version/PathUtil.h"
#include "tools/publish/Commands.h"
#include "tools/publish/Inputs.h"
#include "tools/publish/Keys.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/Rollout.h"
#include "tools/publish/ServerTree.h"

namespace Orvane::Publish {
namespace {

namespace fs = std::filesystem;
namespace Format = ReleaseFormat;
using Json = nlohmann::ordered_json;

// Both forms go out together: the seconds for programs reading the JSON, the "utc" text for Print,
// which never formats a time itself.
Json Time(int64_t seconds) { return Json{{"seconds", seconds}, {"utc", Format::ReadableTime(seconds)}}; }

// Builds the object of one platform, which RunList collects and Print later reads by the same key
// names. What doesn't apply is left out instead of being set to null, so a reader has to test for
// a key before using it.
Json Platform(const fs::path& folder, const std::string& platform, int64_t now) {
  Json out{{"platform", platform}};
  std::error_code ec;
  const fs::path timestampFile = folder / Format::TimestampFile;
  // With the error code form, a missing file gives false instead of an exception. A timestamp that
  // ReadUnchecked can't read is left out as if there were none, and the listing goes on.
  if (fs::is_regular_file(timestampFile, ec))
    if (std::optional<TimestampStatement> t = TimestampStatement::ReadUnchecked(ReadInputText("--server", timestampFile)))
      out["timestamp"] = Json{{"keyList", t->keyList}, {"issued", Time(t->issued)}, {"expires", Time(t->expires)}};
  Json versions = Json::array();
  std::set<int32_t> offered;
  for (const ChannelVersion& entry : ReadVersionList(folder / Format::VersionListFile)) {
    // insert reports true just for the first entry of a channel, so the order of the version list
    // decides what is offered. Entries for channels 1, 1, 2 come out as true, false, true.
    Json v{{"channel", entry.channel}, {"version", entry.version}, {"offered", offered.insert(entry.channel).second}};
    const fs::path file = folder / Format::VersionFile(entry.version, Format::ManifestSignatureFile);
    std::optional<ReleaseStatement> s;
    std::string why;
    if (fs::is_regular_file(file, ec)) s = ReleaseStatement::ReadUnchecked(ReadInputText("--server", file), &why);
    else why = "no release statement";
    // A version without a readable statement stays in the listing with its reason. It has no
    // "released" or "expires", so Print must look for "problem" before it touches those.
    if (!s) {
      v["problem"] = why;
      versions.push_back(std::move(v));
      continue;
    }
    v["released"] = Time(s->released);
    v["expires"] = Time(s->expires);
    // The moment of expiry itself already counts as expired. The key exists only when true, and
    // Print tests its presence, not its value.
    if (s->expires <= now) v["expired"] = true;
    if (!s->abi.empty()) v["abi"] = s->abi;
    if (!s->notes.empty()) v["notes"] = s->notes;
    if (s->rollout) {
      Json steps = Json::array();
      for (const RolloutStep& step : s->rollout->schedule) steps.push_back(Json{{"at", Time(step.at)}, {"percent", step.percent}});
      // The share is worked out for the same `now` that the document reports, so the two agree.
      v["rollout"] = Json{{"percentNow", s->rollout->PercentAt(now)}, {"over", s->rollout->over}, {"schedule", steps}};
    }
    versions.push_back(std::move(v));
  }
  out["versions"] = std::move(versions);
  return out;
}

// Works from the finished document alone, so text and JSON can't disagree. Indexing a const Json
// with a key it lacks is undefined behaviour, hence the contains test before each optional key.
// The "abi" value is not printed here and shows only with --json.
void Print(const Json& document) {
  if (document.contains("keyList"))
    std::printf("key list %lld, expires %s\n", document["keyList"]["number"].get<long long>(),
                document["keyList"]["expires"]["utc"].get<std::string>().c_str());
  for (const Json& p : document["platforms"]) {
    std::printf("%s", p["platform"].get<std::string>().c_str());
    if (p.contains("timestamp"))
      std::printf(" (timestamp of key list %lld, issued %s, expires %s)", p["timestamp"]["keyList"].get<long long>(),
                  p["timestamp"]["issued"]["utc"].get<std::string>().c_str(),
                  p["timestamp"]["expires"]["utc"].get<std::string>().c_str());
    std::printf("\n");
    for (const Json& v : p["versions"]) {
      // The blank filler is as wide as "offered " (eight characters), which keeps the columns
      // after it aligned.
      std::printf("  %-12s channel %-4d %s", v["version"].get<std::string>().c_str(), v["channel"].get<int>(),
                  v["offered"].get<bool>() ? "offered " : "        ");
      if (v.contains("problem")) {
        std::printf(" %s\n", v["problem"].get<std::string>().c_str());
        continue;
      }
      std::printf(" released %s, expires %s%s", v["released"]["utc"].get<std::string>().c_str(),
                  v["expires"]["utc"].get<std::string>().c_str(), v.contains("expired") ? " (expired)" : "");
      if (v.contains("rollout")) {
        std::printf("; rollout at %d %% over %s", v["rollout"]["percentNow"].get<int>(),
                    v["rollout"]["over"].get<std::string>().c_str());
        for (const Json& step : v["rollout"]["schedule"])
          std::printf(", %d %% from %s", step["percent"].get<int>(), step["at"]["utc"].get<std::string>().c_str());
      }
      if (v.contains("notes")) std::printf("; notes: %s", v["notes"].get<std::string>().c_str());
      std::printf("\n");
    }
  }
}

}  // namespace

// Gathers the whole document before writing any of it, so an exception on one platform leaves
// stdout empty instead of half a listing.
void RunList(const ListOptions& options) {
  const fs::path root = options.server / Format::VersionRoot;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw PublishError(options.server.string() + ": no " + Format::VersionRoot + " folder");
  // The clock is read once, so expiries and rollout shares of all platforms are judged at the same
  // moment.
  const int64_t now = NowSeconds();
  Json document{{"server", options.server.string()}, {"now", Time(now)}};
  const ServerKeyLists lists = ReadServerKeyLists(options.server);
  if (const KeyList* newest = lists.newest())
    document["keyList"] = Json{{"number", newest->number}, {"expires", Time(newest->expires)}};
  std::vector<std::string> platforms = options.platforms;
  // Without named platforms, the folders whose names PlatformOfName accepts are listed. They are
  // sorted because directory_iterator promises no order; platforms named by the caller keep the
  // order given.
  if (platforms.empty()) {
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.is_directory() && PathUtil::PlatformOfName(entry.path().filename().string()))
        platforms.push_back(entry.path().filename().string());
    std::sort(platforms.begin(), platforms.end());
  }
  Json out = Json::array();
  for (const std::string& platform : platforms) {
    // Comes before the name is made into a folder path.
    CheckPlatform("--platform", platform);
    out.push_back(Platform(options.server / Format::PlatformFolder(platform), platform, now));
  }
  document["platforms"] = std::move(out);
  if (options.json) std::fputs((document.dump(2) + "\n").c_str(), stdout);
  else Print(document);
}

}  // namespace Orvane::Publish
