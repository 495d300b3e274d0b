// The first-start copy: files listed in the package's FileInfos.txt reach the persistent folder
// when they are missing there, whole or not at all, and only places inside it are written.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <zip.h>

#include "BootFixture.h"
#include "engine/loop/Script.h"
#include "engine/platform/PackageArchive.h"
#include "launcher/boot/detail/CopyTask.h"

using namespace Engine;
using BootTest::LaunchFixture;
using BootTest::Manifest;

namespace {

// Tests here fill a package folder and a FileInfos.txt, start the launcher, wait for the
// hand-over, then compare the persistent folder and the log with what the list should have
// produced. StandardSetUp comes first because the helpers build their paths from the package and
// data members, and package content has to be in place before Launch. Exact folder listings are
// compared, so a stray folder or temporary file fails a test just as a missing file does. One test
// leaves the launcher out and runs the CopyMissing routine on a component of its own, to end it
// early.
class FirstStartCopyTest : public LaunchFixture {
 protected:
  // The path is joined to the package folder, so it has to be relative: std::filesystem lets an
  // absolute right-hand side replace the left one. On Linux a backslash stays an ordinary
  // character of the file name, which the refusal test relies on.
  void PackageFile(const std::string& relative, std::string_view bytes) {
    TestSupport::WriteFile(std::filesystem::path(package) / relative, bytes);
  }
  void FileInfos(const nlohmann::json& list) { PackageFile("FileInfos.txt", list.dump()); }
  // path is the folder and pathName the whole relative name with that folder in it, as in
  // "lua/game" and "lua/game/a.txt"; a file at the top has an empty path. The inner pairs start
  // with a string, so the braces make a JSON object, while a braced list of such objects becomes
  // an array.
  static nlohmann::json Entry(const std::string& path, const std::string& pathName) {
    return {{"path", path}, {"pathName", pathName}};
  }
  // Reads data at the time of the call, so it follows a test that moves the persistent folder
  // after the set-up.
  std::string Persistent(const std::string& relative) const { return (std::filesystem::path(data) / relative).string(); }
};

TEST_F(FirstStartCopyTest, CopiesListedFilesThePersistentFolderLacks) {
  StandardSetUp();
  PackageFile("lua/game/a.txt", "package a");
  PackageFile("keep.txt", "package keep");
  PackageFile("exists/b.txt", "package b");
  // The length is given because the literal starts with a null byte: without it the string would
  // be empty. Three control bytes and six letters make 9.
  PackageFile("top.bytes", std::string("\0\1\2binary", 9));
  // The text differs from the package's, so a copy over the existing file would show.
  TestSupport::WriteFile(Persistent("keep.txt"), "mine");
  std::filesystem::create_directories(Persistent("exists"));
  FileInfos({Entry("lua/game", "lua/game/a.txt"), Entry("", "keep.txt"), Entry("exists", "exists/b.txt"),
             Entry("", "top.bytes")});
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_EQ(TestSupport::ReadFile(Persistent("lua/game/a.txt")), "package a") << "missing folders are made";
  EXPECT_EQ(TestSupport::ReadFile(Persistent("keep.txt")), "mine") << "an existing file is never overwritten";
  EXPECT_EQ(TestSupport::ReadFile(Persistent("exists/b.txt")), "package b") << "an existing folder is fine";
  EXPECT_EQ(TestSupport::ReadFile(Persistent("top.bytes")), std::string("\0\1\2binary", 9));
  // Folders are part of the listing. launcher-state.json and versions.csv belong to the launcher
  // and are present without an entry in the list.
  EXPECT_EQ(Listing(data), (std::vector<std::string>{"exists", "exists/b.txt", "keep.txt", "launcher-state.json", "lua", "lua/game",
                                                     "lua/game/a.txt", "top.bytes", "versions.csv"}))
      << "nothing else, no temporary files";
  EXPECT_TRUE(Lines("FileInfos", LogType::Error).empty());
  EXPECT_TRUE(Lines("uri = ").empty());
}

TEST_F(FirstStartCopyTest, AnArchivePackageIsCopiedUnderTheSameRules) {
  // The package as one APK-shaped archive: the list, the files and the code come from its assets/
  // folder through archive addresses; a link stored in the archive is not followed.
  StandardSetUp();
  PackageFile("lua/game/a.txt", "package a");
  // libzip compresses added entries by default, so these equal bytes take far less room in the
  // archive than the 300000 that have to come out.
  PackageFile("top.bytes", std::string(300000, '\x01'));
  // No file in the package folder backs the last two entries: linked.txt is added to the archive
  // by hand as a link, and gone.txt is nowhere.
  FileInfos({Entry("lua/game", "lua/game/a.txt"), Entry("", "top.bytes"), Entry("", "linked.txt"),
             Entry("", "gone.txt")});
  const std::string apk = (root / "app.apk").string();
  {
    int code = 0;
    zip_t* archive = zip_open(apk.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    // Only regular files are added, so the archive has no entries for folders. FileInfos.txt and
    // the package's code are picked up along with the content.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package)) {
      if (!entry.is_regular_file()) continue;
      // The name is relative to the package and uses forward slashes: lua/game/a.txt becomes
      // assets/lua/game/a.txt.
      const std::string name = "assets/" + std::filesystem::relative(entry.path(), package).generic_string();
      // A length of -1 means up to the end of the file. libzip reads the source when the archive
      // is closed, so the package folder has to stay until then.
      ASSERT_GE(zip_file_add(archive, name.c_str(), zip_source_file(archive, entry.path().c_str(), 0, -1), 0), 0);
    }
    // zip_source_buffer does not copy these bytes, so the string has to live until zip_close; both
    // are in the same block.
    const std::string target = "/etc/passwd";
    const zip_int64_t link = zip_file_add(archive, "assets/linked.txt",
                                          zip_source_buffer(archive, target.data(), target.size(), 0), 0);
    ASSERT_GE(link, 0);
    // For a Unix entry the file mode sits in the upper 16 bits of the attributes: S_IFLNK | 0777
    // is 0xA1FF, shifted to 0xA1FF0000. This mode is what makes the entry a link; its content is
    // just the target's path.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(link), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    ASSERT_EQ(zip_close(archive), 0);
  }
  // With the folder gone, whatever the launcher finds has to come from the archive. The package
  // path is changed before Launch for the same reason.
  std::filesystem::remove_all(package);
  Platform::packageDataPath(Engine::PackageArchive::FolderAddress(apk));
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_TRUE(LaunchReport::Get().entryPointRan) << LaunchReport::Get().failure;
  EXPECT_EQ(HandedImage(), localImage) << "the package's module, from the archive";
  EXPECT_EQ(TestSupport::ReadFile(Persistent("lua/game/a.txt")), "package a");
  EXPECT_EQ(TestSupport::ReadFile(Persistent("top.bytes")), std::string(300000, '\x01'));
  // The mask drops special bits such as set-user-id, and the rest has to be exactly 0600, whatever
  // mode the archive recorded.
  EXPECT_EQ(std::filesystem::status(Persistent("top.bytes")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(Persistent("linked.txt")));
  EXPECT_EQ(Lines("linked.txt: a symbolic link is not followed", LogType::Error).size(), 1u);
  EXPECT_EQ(Lines("gone.txt: No such file or directory", LogType::Error).size(), 1u);
  for (const std::string& name : Listing(data)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST_F(FirstStartCopyTest, MissingSourceIsLoggedWithItsUriAndLeavesNothing) {
  StandardSetUp();
  PackageFile("here.txt", "here");
  FileInfos({Entry("sub", "sub/gone.txt"), Entry("", "here.txt")});
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  const std::string uri = Orvane::CopyTask::FileUri(package + "/sub/gone.txt");
  std::vector<std::string> lines = Lines("uri = ", LogType::Error);
  ASSERT_EQ(lines.size(), 1u);
  const std::string ending = "uri = " + uri;
  // The line has to be longer than its ending, so some text must stand before the address.
  EXPECT_TRUE(lines[0].size() > ending.size() && lines[0].ends_with(ending)) << lines[0];
  // The folder "sub" is not in the listing: an entry whose source is missing does not leave its
  // folder behind either.
  EXPECT_EQ(Listing(data), (std::vector<std::string>{"here.txt", "launcher-state.json", "versions.csv"})) << "the next entry is still copied";
}

TEST_F(FirstStartCopyTest, EntriesLeadingOutsideAreRefused) {
  StandardSetUp();
  // The persistent folder sits one level deeper than the package, so a path with ".." would land
  // on a place of its own.
  data = (root / "deep" / "data").string();
  std::filesystem::create_directories(data);
  Platform::persistentDataPath(data);
  // The persistent folder has just moved, so the local manifest is written again for the new
  // place.
  WriteLocalManifest(Manifest("1.0.0", {{"hotupdatedll", localBundle, "1.0.0"}}));
  // Sources exist for the refused entries other than the absolute one, so a refusal there cannot
  // be mistaken for a missing file. "../x" seen from the package is this file; seen from the
  // persistent folder it would be deep/x.
  TestSupport::WriteFile(root / "x", "outside");
  PackageFile("a/b", "a b");
  PackageFile("a\\b", "a backslash b");
  PackageFile("ok.txt", "ok");
  const std::string absolute = (root / "abs.txt").string();
  // One entry for each way a name can go wrong: a step up, an absolute path, an empty part, a
  // backslash, and a folder that leads out although the file name is fine.
  const struct {
    std::string path, pathName;
  } refused[] = {{"", "../x"}, {"", absolute}, {"a", "a//b"}, {"", "a\\b"}, {"../up", "ok.txt"}};
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : refused) list.push_back(Entry(e.path, e.pathName));
  list.push_back(Entry("", "ok.txt"));
  FileInfos(list);
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  for (const auto& e : refused) {
    SCOPED_TRACE(e.path + " | " + e.pathName);
    // For "ok.txt" the count of one also separates two entries with that name: the one with the
    // folder "../up" is refused, the later one with an empty folder is copied.
    EXPECT_EQ(Lines("refused entry \"" + e.pathName + "\"", LogType::Error).size(), 1u);
  }
  EXPECT_TRUE(Lines("uri = ").empty()) << "no refused entry was even read";
  EXPECT_FALSE(std::filesystem::exists(root / "deep" / "x"));
  EXPECT_FALSE(std::filesystem::exists(root / "deep" / "up"));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  EXPECT_EQ(Listing(data), (std::vector<std::string>{"launcher-state.json", "ok.txt", "versions.csv"})) << "only the safe entry is copied";
}

// A symbolic link in the package, to a file or as a folder on the way, is not followed: the entry
// is refused with its error line, nothing is written for it, and the next entry is copied.
TEST_F(FirstStartCopyTest, SymbolicLinksInThePackageAreNotFollowed) {
  StandardSetUp();
  TestSupport::WriteFile(root / "outside" / "secret.txt", "outside the package");
  // Both links point at things that exist, so following them would succeed and the file would turn
  // up in the listing.
  std::filesystem::create_symlink(root / "outside" / "secret.txt", std::filesystem::path(package) / "link.txt");
  std::filesystem::create_directories(std::filesystem::path(package) / "real");
  std::filesystem::create_directory_symlink(root / "outside", std::filesystem::path(package) / "real" / "linked");
  PackageFile("ok.txt", "ok");
  FileInfos({Entry("", "link.txt"), Entry("real/linked", "real/linked/secret.txt"), Entry("", "ok.txt")});
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  for (const std::string name : {"link.txt", "real/linked/secret.txt"}) {
    SCOPED_TRACE(name);
    // The message names the path inside the package as it was asked for, not the place the link
    // leads to.
    std::vector<std::string> lines = Lines("Cannot open file " + package + "/" + name + ": a symbolic link is not followed", LogType::Error);
    EXPECT_EQ(lines.size(), 1u);
  }
  EXPECT_EQ(Listing(data), (std::vector<std::string>{"launcher-state.json", "ok.txt", "versions.csv"}))
      << "nothing of the links";
}

// A list long enough to be spread over worker threads: every file arrives whole, owner-only, in
// its folder; a file already there is kept; failures are logged in list order.
TEST_F(FirstStartCopyTest, LongListIsCopiedWholeAndItsFailuresAreLoggedInListOrder) {
  StandardSetUp();
  // Derived from the constant, so the list stays long enough for the helpers if that number
  // changes.
  constexpr int Count = 3 * static_cast<int>(Orvane::CopyTask::HelpersFrom);
  // Length and letter both depend on the index, so swapped or cut files are noticed. File 3 has
  // 100 + 111 = 211 bytes of 'd'; lengths stay between 100 and 5099.
  auto bytesOf = [](int i) { return std::string(100 + i * 37 % 5000, static_cast<char>('a' + i % 26)); };
  nlohmann::json list = nlohmann::json::array();
  std::vector<std::string> missing;
  for (int i = 0; i < Count; ++i) {
    const std::string folder = "c/d" + std::to_string(i % 7);
    const std::string name = folder + "/f" + std::to_string(i);
    // Files 13, 53, 93 and so on are listed but not put in the package. They are collected in loop
    // order, which is the list order the log is compared with below.
    if (i % 40 == 13) missing.push_back(name);
    else PackageFile(name, bytesOf(i));
    list.push_back(Entry(folder, name));
  }
  // File 3 falls into folder 3 % 7 = 3 and is also in the package, so only the rule for existing
  // files keeps this text.
  TestSupport::WriteFile(Persistent("c/d3/f3"), "mine");
  FileInfos(list);
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  const std::filesystem::perms ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  for (int i = 0; i < Count; ++i) {
    const std::string name = "c/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    if (i % 40 == 13) {
      EXPECT_FALSE(std::filesystem::exists(Persistent(name))) << name;
    } else if (i == 3) {
      EXPECT_EQ(TestSupport::ReadFile(Persistent(name)), "mine") << "an existing file is never overwritten";
    } else {
      ASSERT_EQ(TestSupport::ReadFile(Persistent(name)), bytesOf(i)) << name;
      EXPECT_EQ(std::filesystem::status(Persistent(name)).permissions() & std::filesystem::perms::all, ownerOnly) << name;
    }
  }
  // c/d5 is a folder the copy had to make itself, whereas c and c/d3 were already there because of
  // the file planted above.
  EXPECT_EQ(std::filesystem::status(Persistent("c/d5")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::vector<std::string> lines = Lines("uri = ", LogType::Error);
  // An assertion that ends the test, since the loop below indexes lines by the positions of
  // missing.
  ASSERT_EQ(lines.size(), missing.size());
  for (size_t i = 0; i < missing.size(); ++i)
    EXPECT_TRUE(lines[i].ends_with("uri = " + Orvane::CopyTask::FileUri(package + "/" + missing[i]))) << lines[i];
  EXPECT_EQ(Listing(data).size(), 2u + 1u + 7u + (Count - missing.size()))
      << "the launcher's two files, c, its 7 folders and the files; nothing else";
}

// The copy's routine ended half way (its component destroyed): the copy threads finish the file
// each holds and take no further one; what reached the persistent folder is whole.
TEST_F(FirstStartCopyTest, ALongCopyStoppedHalfWayLeavesOnlyWholeFiles) {
  StandardSetUp();
  constexpr int Count = 4000;
  // Between 20000 and 28999 bytes each, so the whole list is far more than can be copied before
  // the routine is ended.
  auto bytesOf = [](int i) { return std::string(20000 + i * 37 % 9000, static_cast<char>('a' + i % 26)); };
  std::vector<Orvane::PathAndName> entries;
  for (int i = 0; i < Count; ++i) {
    const std::string folder = "c/d" + std::to_string(i % 5);
    const std::string name = folder + "/f" + std::to_string(i);
    PackageFile(name, bytesOf(i));
    Orvane::PathAndName entry;
    entry.path = folder;
    entry.pathName = name;
    entries.push_back(entry);
  }
  // An empty component, needed only because a coroutine belongs to one and ends with it.
  class Host : public Engine::Script {};
  Engine::GameObject& object = Engine::GameObject::Create("copier");
  object.AddComponent<Host>()->StartCoroutine(Orvane::CopyTask::CopyMissing(entries));
  Engine::Destroy(object);
  Engine::Application::Step(0.016);  // the routine goes with its component at the frame's end

  // The threads end within a file each; the folder's content then stays as it is.
  std::vector<std::string> listing = Listing(data), before;
  // Stops once two listings taken 20 ms apart agree, or after 200 rounds, about four seconds. The
  // set-up's own files keep the first listing from being empty, which would equal the initial
  // value of before and skip the wait.
  for (int wait = 0; wait < 200 && listing != before; ++wait) {
    before = listing;
    ::poll(nullptr, 0, 20);
    listing = Listing(data);
  }
  ASSERT_EQ(listing, before) << "files still appear long after the copy was stopped";
  int copied = 0;
  for (int i = 0; i < Count; ++i) {
    const std::string name = "c/d" + std::to_string(i % 5) + "/f" + std::to_string(i);
    // A file that was not reached is fine; one that is present under its final name has to be
    // complete.
    if (!std::filesystem::exists(Persistent(name))) continue;
    ++copied;
    ASSERT_EQ(TestSupport::ReadFile(Persistent(name)), bytesOf(i)) << name << " is not whole";
  }
  EXPECT_LT(copied, Count) << "the copy was not stopped";
}

TEST_F(FirstStartCopyTest, EmptyListStartsTheUpdateCheckOneFrameLater) {
  StandardSetUp();
  FileInfos(nlohmann::json::array());
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  const int64_t configured = FrameOf("GetInitInfo:");  // the frame the copy starts in
  // Guards the comparison below, which would mean nothing without a real frame number.
  ASSERT_GT(configured, 0);
  EXPECT_EQ(FrameOf("RequestRemoteVersion:"), configured + 1);
}

TEST_F(FirstStartCopyTest, UpdateCheckStartsOnlyAfterTheCopy) {
  StandardSetUp();
  // The local manifest comes from the package this time: the check must find it copied.
  const std::string manifest = Manifest("1.0.0", {{"hotupdatedll", localBundle, "1.0.0"}});
  // The set-up's manifest has to go first: an existing file is kept, so the package's one would
  // not be copied over it.
  std::filesystem::remove(Persistent("versions.csv"));
  PackageFile("versions.csv", manifest);
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) {
    PackageFile("content/f" + std::to_string(i), std::string(1000 + i, 'c'));
    list.push_back(Entry("content", "content/f" + std::to_string(i)));
  }
  list.push_back(Entry("", "versions.csv"));
  FileInfos(list);
  // The release lists the same bundle as the local manifest under a newer version, so the MD5s
  // agree and there is nothing to download.
  Release("1.0.1", Manifest("1.0.1", {{"hotupdatedll", localBundle, "1.0.1"}}));
  // Starts at -1 so that a request that never came differs from one that found no files. Atomic,
  // so the server's callback may set it from another thread.
  std::atomic<int> copiedAtCheck{-1};
  // Counts at the moment the version list is asked for; looking after the hand-over could not tell
  // whether the copy had finished before the check. The full count is 20 content files and the
  // manifest, 21.
  server.OnRequest("version.txt", [&] {
    int n = 0;
    for (int i = 0; i < 20; ++i) n += std::filesystem::exists(Persistent("content/f" + std::to_string(i)));
    n += std::filesystem::exists(Persistent("versions.csv"));
    copiedAtCheck = n;
  });
  Launch();
  ASSERT_TRUE(WaitForHandOver());
  EXPECT_EQ(copiedAtCheck.load(), 21) << "every listed file was in place when the version list was asked for";
  EXPECT_EQ(server.Count("1.0.1/hotupdatedll"), 0u) << "the copied manifest holds the module's MD5";
  EXPECT_EQ(HandedImage(), localImage);
  EXPECT_EQ(TestSupport::ReadFile(Persistent("versions.csv")), manifest);
}

}  // namespace
