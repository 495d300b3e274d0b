// The key hierarchy as a launcher that pins a root key meets it: key lists walked as far as the
// timestamp names (rotation, revocation, thresholds, expiry, a list older than the newest taken),
// the timestamp statement (expired, refreshed, skewed, replayed), and what a start costs.
#include <gtest/gtest.h>

#include <functional>

#include "BootFixture.h"
#include "launcher/config/KeyList.h"
#include "launcher/config/TimestampStatement.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::Manifest;
using Orvane::KeyList;
using Orvane::TimestampStatement;

namespace {

// Runs whole starts against a test server that serves signed key lists and a signed timestamp, and
// judges them by whether release 1.0.1 was taken and by the last summary line. The key pairs are
// generated once per process and shared, so lists and timestamps made in different places agree on
// them. List and PutTimestamp build a valid document and let a callback change it before signing,
// so a refusal comes from the changed field and not from a broken signature. The order is
// SetUpRooted, the lists, the timestamp, then Start; the timestamp comes after the release because
// it hashes the statement being served.
struct Keys {
  Ed25519KeyPair pin = GenerateEd25519KeyPair();  // the root key config.bytes pins
  Ed25519KeyPair root2 = GenerateEd25519KeyPair();
  Ed25519KeyPair stranger = GenerateEd25519KeyPair();
  Ed25519KeyPair oldRelease = GenerateEd25519KeyPair();
  Ed25519KeyPair timestamp = GenerateEd25519KeyPair();
  Ed25519KeyPair timestamp2 = GenerateEd25519KeyPair();
};
// A local static is built on first use and kept for the process. The keys differ from run to run,
// so expectations cannot contain a fixed key or signature.
const Keys& K() {
  static const Keys keys;
  return keys;
}
// The statement of 1.0.1 is signed with the fixture's release key, so a list that leaves this key
// out makes the release fail the check.
const std::string& ReleasePub() { return BootTest::ReleaseKeys().publicKeyBase64; }

// A key list: `edit` changes the defaults (the pinned root, the fixture's release key, the first
// timestamp key, a year's life), then `signers` sign it.
std::string List(int64_t number, const std::vector<std::string>& signers,
                 const std::function<void(KeyList&)>& edit = {}) {
  KeyList list;
  list.number = number;
  // Seconds: 365 * 86400 is 31536000, counted from when the list is built.
  list.expires = BootTest::Now() + 365 * 86400;
  list.rootKeys = {K().pin.publicKeyBase64};
  list.releaseKeys = {ReleasePub()};
  list.timestampKey = K().timestamp.publicKeyBase64;
  // The change comes before the signing, so the signatures cover it. Signers are private keys,
  // while the fields hold public ones.
  if (edit) edit(list);
  return list.Signed(signers);
}

class KeyChainTest : public LaunchFixture {
 protected:
  // A full path for PutPath and CountPath, unlike the shorter names Put and Count take; list 2 is
  // /ClientUpdate/version/keys/2.json.
  static std::string KeysPath(int64_t n) { return "/ClientUpdate/version/keys/" + std::to_string(n) + ".json"; }

  // config.bytes pinning the root key, without a release key; the release 1.0.1 with its module.
  void SetUpRooted() {
    StandardSetUp();
    WriteConfig({{"rootKey", K().pin.publicKeyBase64}, {"releaseKey", ""}});
    // Has to run before PutTimestamp, which reads the statement of 1.0.1 back from the server.
    ReleaseRemoteModule();
  }
  // timestamp.json naming key list `keyList` and the release 1.0.1 as served, signed by `signer`.
  void PutTimestamp(int64_t keyList, const std::string& signer, const std::function<void(TimestampStatement&)>& edit = {}) {
    TimestampStatement t;
    t.platform = BootTest::PlatformName;
    t.keyList = keyList;
    // A minute in the past leaves room on both sides: a test can issue a newer timestamp with the
    // present time, or an older one by going back further.
    t.issued = BootTest::Now() - 60;
    t.expires = BootTest::Now() + 86400;
    t.versionList = {ChannelVersion{5, "1.0.1"}};
    // The hash covers exact bytes, so this text has to match the served version list down to its
    // spacing.
    t.versionListSha256 = Digest::Sha256Hex(std::string(R"([{"channel":5,"version":"1.0.1"}])"));
    t.statements = {{"1.0.1", Digest::Sha256Hex(statement101())}};
    // Runs after the defaults are filled in, so a callback can replace any of them, and before the
    // signing.
    if (edit) edit(t);
    server.Put("timestamp.json", t.Signed(signer));
  }
  // The statement of 1.0.1 as served (its times are those of when it was put there).
  std::string statement101() { return server.Body("1.0.1/versions.csv.sig"); }
  // One start; true when it took 1.0.1 (its module ran).
  bool Start() {
    Launch();
    // The entry point has to run even when the release is refused, because the launcher then goes
    // on with the module it has. These are EXPECT checks because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(WaitForHandOver());
    EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
    // Both signs have to agree: the image that ran is the released one and the report says an
    // update was taken.
    return HandedImage() == remoteImage && LaunchReport::Get().updateTaken;
  }
  // Summaries pile up over the starts of a test, so the newest one counts. With none, the empty
  // text makes a search fail instead of reading past an empty vector.
  std::string LastSummary() {
    const std::vector<LogEntry> lines = Summaries();
    return lines.empty() ? "" : lines.back().message;
  }
  // Restart alone keeps the data folder, and with it the newest list and timestamp taken. Emptying
  // the folder makes the next case a first start. The server outlives the case, so its lists are
  // replaced by 404; the longest chain has three, and a chain longer than four would need a higher
  // bound here.
  void Reset() {
    Restart();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    for (int n = 1; n <= 4; ++n) server.PutPath(KeysPath(n), "gone", 404);
  }
};

// Each case serves a chain of lists, names one of them in the timestamp and makes one start from
// an empty data folder.
TEST_F(KeyChainTest, KeyListChains) {
  const std::string pin = K().pin.privateKeyBase64, root2 = K().root2.privateKeyBase64;
  const std::string stranger = K().stranger.privateKeyBase64;
  struct Case {
    const char* name;
    std::vector<std::string> lists;  // keys/1.json, keys/2.json, ...
    int64_t named;                   // the list the timestamp names
    const char* refused;             // "" when 1.0.1 is taken
  };
  // A list answers to two sets of root keys: those of the list before it (config.bytes for list 1)
  // and its own. In the root rotation, list 2 names root2, so it needs pin for list 1 and root2
  // for itself; list 3 follows a list that names root2 and needs that signature alone. Without
  // root2 on list 2, the result is "0 of its own root keys".
  const Case cases[] = {
      {"one list signed by the pinned root", {List(1, {pin})}, 1, ""},
      {"the release key rotated: list 2 names the new one",
       {List(1, {pin}, [](KeyList& l) { l.releaseKeys = {K().oldRelease.publicKeyBase64}; }), List(2, {pin})}, 2, ""},
      {"the release key of the newest list named but not walked to",
       {List(1, {pin}, [](KeyList& l) { l.releaseKeys = {K().oldRelease.publicKeyBase64}; }), List(2, {pin})}, 1,
       "not signed by 1 of the release keys of key list 1"},
      {"the root rotated: list 2 signed by the old and the new root, list 3 by the new alone",
       {List(1, {pin}), List(2, {pin, root2}, [](KeyList& l) { l.rootKeys = {K().root2.publicKeyBase64}; }),
        List(3, {root2}, [](KeyList& l) { l.rootKeys = {K().root2.publicKeyBase64}; })},
       3, ""},
      {"a list the new root did not sign",
       {List(1, {pin}), List(2, {pin}, [](KeyList& l) { l.rootKeys = {K().root2.publicKeyBase64}; })}, 2,
       "key list 2 is signed by 0 of its own root keys, which needs 1"},
      {"a bad signature mid-chain", {List(1, {pin}), List(2, {stranger}), List(3, {pin})}, 3,
       "key list 2 is signed by 0 of the root keys of key list 1, which needs 1"},
      {"list 1 not signed by the pinned root", {List(1, {stranger}, [](KeyList& l) {
                                                   // The list names the key that signed it, so it is
                                                   // consistent in itself; only the pinned root can
                                                   // turn it down.
                                                   l.rootKeys = {K().stranger.publicKeyBase64};
                                                 })},
       1, "key list 1 is signed by 0 of the root keys config.bytes pins"},
      {"a list missing from the chain", {List(1, {pin}), "gone"}, 2, "key list 2 could not be fetched: 404 at "},
      {"an expired list that is the newest",
       {List(1, {pin}, [](KeyList& l) { l.expires = BootTest::Now() - 60; })}, 1,
       "key list 1 expired at "},
      {"an expired list on the way to a newer one",
       {List(1, {pin}, [](KeyList& l) { l.expires = BootTest::Now() - 60; }), List(2, {pin})}, 2, ""},
      {"an expired list the server holds a newer one of, but the timestamp is not refreshed",
       {List(1, {pin}, [](KeyList& l) { l.expires = BootTest::Now() - 60; }), List(2, {pin})}, 1,
       "the timestamp names key list 1, not the newest taken (2)"},
      {"a revoked release key", {List(1, {pin}, [](KeyList& l) { l.releaseKeys.push_back(K().oldRelease.publicKeyBase64); }),
                                 List(2, {pin}, [](KeyList& l) { l.releaseKeys = {K().oldRelease.publicKeyBase64}; })},
       2, "not signed by 1 of the release keys of key list 2"},
      {"two release signatures needed, one given",
       {List(1, {pin}, [](KeyList& l) {
          l.releaseKeys.push_back(K().oldRelease.publicKeyBase64);
          // Two keys are named and two signatures asked for, but the served statement carries only
          // the fixture's one.
          l.releaseThreshold = 2;
        })},
       1, "not signed by 2 of the release keys of key list 1"},
      {"a root threshold of 2 met by one signature",
       {List(1, {pin}, [](KeyList& l) {
          l.rootKeys.push_back(K().root2.publicKeyBase64);
          // The pinned root has signed, so the check against config.bytes is met; the list's own
          // threshold, 1 of 2, is what fails.
          l.rootThreshold = 2;
        })},
       1, "key list 1 is signed by 1 of its own root keys, which needs 2"},
      {"a root threshold of 2 met by two", {List(1, {pin, root2}, [](KeyList& l) {
                                              l.rootKeys.push_back(K().root2.publicKeyBase64);
                                              l.rootThreshold = 2;
                                            })},
       1, ""},
      {"one key signing twice counts once", {List(1, {pin, pin}, [](KeyList& l) {
                                               l.rootKeys.push_back(K().root2.publicKeyBase64);
                                               // The list carries two signatures, both by pin.
                                               // Signatures are counted by distinct key, so the
                                               // count is 1.
                                               l.rootThreshold = 2;
                                             })},
       1, "key list 1 is signed by 1 of its own root keys, which needs 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpRooted();
    for (size_t i = 0; i < c.lists.size(); ++i) {
      // Leaves the 404 that the previous case's Reset put at this number.
      if (c.lists[i] == "gone") continue;
      server.PutPath(KeysPath(static_cast<int64_t>(i + 1)), c.lists[i]);
    }
    // No list in the table changes the timestamp key, so this signature holds in every case and
    // the key lists alone decide.
    PutTimestamp(c.named, K().timestamp.privateKeyBase64);
    const bool taken = Start();
    // An empty refusal text means the release is expected to be taken; its first character is then
    // the terminating null.
    EXPECT_EQ(taken, !*c.refused) << LastSummary();
    if (*c.refused) {
      // A search for part of the line, because some messages go on with a time or an address that
      // differs from run to run.
      EXPECT_NE(LastSummary().find(c.refused), std::string::npos) << LastSummary();
      EXPECT_EQ(Summaries().back().type, LogType::Warning);
    }
    Reset();
  }
}

TEST_F(KeyChainTest, AListOlderThanTheNewestTakenIsRefused) {
  const std::string pin = K().pin.privateKeyBase64;
  SetUpRooted();
  server.PutPath(KeysPath(1), List(1, {pin}));
  // List 2 also changes the timestamp key, so the timestamp that names it has to be signed by
  // timestamp2.
  server.PutPath(KeysPath(2), List(2, {pin}, [](KeyList& l) { l.timestampKey = K().timestamp2.publicKeyBase64; }));
  PutTimestamp(2, K().timestamp2.privateKeyBase64);
  // This start has to succeed, since it is what records list 2 as the newest taken. Restart then
  // keeps that record, which Reset would delete.
  ASSERT_TRUE(Start());
  Restart();
  // A server (or a cache) that goes back to list 1 and its timestamp key.
  PutTimestamp(1, K().timestamp.privateKeyBase64, [](TimestampStatement& t) { t.issued = BootTest::Now(); });
  // The timestamp is signed by the key list 1 names and is issued later than the first one, so
  // neither signature nor age explains the refusal; the list number, 1 after 2, does.
  EXPECT_FALSE(Start());
  EXPECT_NE(LastSummary().find("key list refused: the timestamp names key list 1, older than the newest taken (2)"),
            std::string::npos)
      << LastSummary();
}

TEST_F(KeyChainTest, TheTimestampKeepsReleasesFresh) {
  const std::string ts = K().timestamp.privateKeyBase64;
  struct Case {
    const char* name;
    std::function<void(TimestampStatement&)> edit;
    const char* refused;
  };
  // The two expiry cases bracket the allowance for clock skew: 1800 seconds late is accepted, 7200
  // seconds late is not. An empty callback leaves the valid defaults.
  const Case cases[] = {
      {"fresh", {}, ""},
      {"expired half an hour ago: within the clock skew allowed",
       [](TimestampStatement& t) { t.expires = BootTest::Now() - 1800; }, ""},
      {"expired two hours ago", [](TimestampStatement& t) { t.expires = BootTest::Now() - 7200; },
       "the timestamp expired at "},
      {"for another platform", [](TimestampStatement& t) { t.platform = "Android"; },
       "the timestamp is for platform \"Android\""},
      {"naming another statement", [](TimestampStatement& t) { t.statements[0].sha256 = std::string(64, 'a'); },
       "the release statement of 1.0.1 is not the one the timestamp names"},
      {"naming no statement of the version", [](TimestampStatement& t) { t.statements.clear(); },
       "the release statement of 1.0.1 is not named by the timestamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpRooted();
    server.PutPath(KeysPath(1), List(1, {K().pin.privateKeyBase64}));
    PutTimestamp(1, ts, c.edit);
    EXPECT_EQ(Start(), !*c.refused) << LastSummary();
    if (*c.refused) {
      EXPECT_NE(LastSummary().find(c.refused), std::string::npos) << LastSummary();
    }
    Reset();
  }
  // Signed by a key the list does not name.
  SetUpRooted();
  server.PutPath(KeysPath(1), List(1, {K().pin.privateKeyBase64}));
  // The list names the first timestamp key, so this statement is correct in content and wrong only
  // in its signer.
  PutTimestamp(1, K().timestamp2.privateKeyBase64);
  EXPECT_FALSE(Start());
  EXPECT_NE(LastSummary().find("not signed by the timestamp key of the key list"), std::string::npos) << LastSummary();
  // Refreshed, it is taken; a release statement long expired does not matter under the key list.
  Restart();
  const std::string manifest = Manifest("1.0.1", {{"hotupdatedll", remoteBundle, "1.0.1"}});
  const std::string expiredStatement = BootTest::Statement("1.0.1", manifest, [](Orvane::ReleaseStatement& s) {
    // Released 90 days ago and expired 60 days ago, far beyond any skew allowance, so taking it
    // shows that the timestamp vouches for its freshness instead.
    s.released = BootTest::Now() - 90 * 86400;
    s.expires = BootTest::Now() - 60 * 86400;
  });
  server.Put("1.0.1/versions.csv.sig", expiredStatement);
  // Names the hash of exactly the bytes just served; a hash of the earlier statement would end in
  // the refusal for another statement tested above.
  PutTimestamp(1, ts, [&](TimestampStatement& t) { t.statements = {{"1.0.1", Digest::Sha256Hex(expiredStatement)}}; });
  EXPECT_TRUE(Start()) << LastSummary();
  // An older timestamp than the one taken (a replay) is refused.
  Restart();
  PutTimestamp(1, ts, [&](TimestampStatement& t) {
    // An hour old, against about a minute for the one already taken. Its expiry still lies a day
    // ahead, so only the time of issue can turn it down.
    t.issued = BootTest::Now() - 3600;
    t.statements = {{"1.0.1", Digest::Sha256Hex(expiredStatement)}};
  });
  EXPECT_FALSE(Start());
  EXPECT_NE(LastSummary().find("the timestamp was issued at "), std::string::npos) << LastSummary();
}

TEST_F(KeyChainTest, AStartWithNothingNewCostsNoMoreRequestsThanWithoutKeyLists) {
  // Without a key list: init/config.txt, version.txt, the statement, the manifest.
  SetUpRooted();
  // Writes the configuration again without the overrides of SetUpRooted, which brings back the
  // single release key.
  WriteConfig();
  ASSERT_TRUE(Start());
  Restart();
  // Taken after the first start, so the difference covers only a start that finds nothing new.
  const size_t first = server.Requests().size();
  Start();
  const size_t singleKey = server.Requests().size() - first;
  EXPECT_EQ(singleKey, 4u);

  Reset();
  SetUpRooted();
  // The server's counts run on through Reset, so the number so far is kept and compared at the
  // end.
  const size_t lists = server.Count("version.txt");
  server.PutPath(KeysPath(1), List(1, {K().pin.privateKeyBase64}));
  PutTimestamp(1, K().timestamp.privateKeyBase64);
  ASSERT_TRUE(Start());
  EXPECT_EQ(server.CountPath(KeysPath(1)), 1u) << "the first start walks to list 1";
  Restart();
  const size_t again = server.Requests().size();
  Start();
  EXPECT_EQ(server.Requests().size() - again, singleKey) << "the timestamp stands in for version.txt";
  EXPECT_EQ(server.CountPath(KeysPath(1)), 1u) << "an unchanged list is not fetched again";
  EXPECT_EQ(server.Count("version.txt"), lists) << "not asked under a key list";

  // A new list is fetched once, by the start whose timestamp names it.
  server.PutPath(KeysPath(2), List(2, {K().pin.privateKeyBase64}));
  // Issued now, so it is newer than the timestamp already taken and is not refused as a replay.
  // List 2 keeps the same timestamp key.
  PutTimestamp(2, K().timestamp.privateKeyBase64, [](TimestampStatement& t) { t.issued = BootTest::Now(); });
  Restart();
  const size_t rotated = server.Requests().size();
  Start();
  // Four requests as before and one for list 2, so five; list 1 is already held and not asked for.
  EXPECT_EQ(server.Requests().size() - rotated, singleKey + 1);
  EXPECT_EQ(server.CountPath(KeysPath(2)), 1u);
}

}  // namespace
