// package: the package data folder, read back as the launcher reads it on a first start.

#include <zip.h>

#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/data/Digest.h"
#include "engine/data/JsonRecord.h"
#include "engine/ui/Image.h"
#include "engine/ui/Texture2D.h"
#include "launcher/config/ConfigData.h"
#include "launcher/config/PathAndName.h"
#include "launcher/ui/start/StartLanguage.h"
#include "launcher/ui/start/UIGameStart.h"
#include "launcher/version/GloablVersionTool.h"
#include "launcher/version/PathUtil.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using TestSupport::ReadFile;
using TestSupport::WriteFile;

class PublishPackageTest : public PublishFixture {
 protected:
  void SetUp() override {
    // The base goes first: it runs keygen, which makes keys/release.pub, the file the default
    // command line names.
    PublishFixture::SetUp();
    WriteFile(dir / "module.so", FakeModule("packaged module"));
  }

  // package with the options below, `extra` replacing an option's value (and adding others);
  // "--update-url" in `extra` adds a second server.
  ToolRun Package(std::vector<std::string> extra = {}) {
    // A map holds one value for a name, so a test's value takes the place of the default instead
    // of standing beside it. The options reach the tool in name order, not in the order written
    // here.
    std::map<std::string, std::string> options{{"--out", "package"},         {"--platform", "Android"},
                                               {"--channel", "3"},           {"--version", "1.0.0"},
                                               {"--module", "module.so"},    {"--release-pub", "keys/release.pub"}};
    // The server address stays out of the map because it may be given more than once. This one is
    // always first, so a test's address becomes the second server.
    std::vector<std::string> args{"package", "--update-url", "http://127.0.0.1:8080/ClientUpdate"};
    for (size_t i = 0; i < extra.size(); ++i) {
      // An argument has a value when the next one exists and does not begin with "--". In
      // {"--allow-unsigned", "--open-log", "--game-param", "lobby=7"} the first two are bare flags
      // and the third takes "lobby=7". A value that itself begins with "--" cannot be passed this
      // way.
      const bool valued = i + 1 < extra.size() && extra[i + 1].rfind("--", 0) != 0;
      if (valued && extra[i] != "--update-url") {
        // Replaces a default or adds a new option; the extra step of i passes over the value just
        // used.
        options[extra[i]] = extra[i + 1];
        ++i;
        continue;
      }
      args.push_back(extra[i]);
      // Only a further --update-url gets here with a value; bare flags were complete with the line
      // above.
      if (valued) args.push_back(extra[++i]);
    }
    for (const auto& [name, value] : options) {
      args.push_back(name);
      args.push_back(value);
    }
    return Run(args);
  }

  fs::path package() const { return dir / "package"; }
};

// The decoded picture's size, or (0, 0) when it is not a picture.
std::pair<int, int> PictureSize(const fs::path& file) {
  // Kept in a variable of its own, as the copy handed to the decoder is made from a view of this
  // text.
  std::string bytes = ReadFile(file);
  Engine::Texture2D texture;
  if (!texture.LoadImage(Bytes(bytes))) return {0, 0};
  return {texture.width(), texture.height()};
}

TEST_F(PublishPackageTest, ConfigurationNamesTheServersTheKeyAndTheChannel) {
  ToolRun run = Package({"--update-url", "https://cdn.example.org/ClientUpdate"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string text = ReadFile(package() / "config.bytes");
  std::string why;
  // The record type is the launcher's own, so a field the tool names differently from what the
  // launcher expects shows up here.
  auto config = Engine::FromJson<AppConfig>(text, &why);
  ASSERT_TRUE(config) << why;
  EXPECT_EQ(config->channel, 3);
  EXPECT_EQ(config->version, "1.0.0");
  // Order counts: the helper's address first, then the one given by this test.
  EXPECT_EQ(config->updateUrls,
            (std::vector<std::string>{"http://127.0.0.1:8080/ClientUpdate", "https://cdn.example.org/ClientUpdate"}));
  EXPECT_EQ(config->releaseKey, publicKey);
  EXPECT_FALSE(config->openLog) << "the module's logging is off unless asked";
  EXPECT_EQ(config->gameParam, "");
  EXPECT_FALSE(config->allowUnsignedUpdates);
  // The parsed record reads false whether the field is absent or written as false, so the raw JSON
  // is searched to show that it is left out altogether.
  EXPECT_FALSE(nlohmann::json::parse(text).contains("allowUnsignedUpdates"));

  ASSERT_EQ(Package({"--allow-unsigned", "--open-log", "--game-param", "lobby=7", "--connect-server", "wss://game.example.org:7000",
                     "--app-version-url", "https://cdn.example.org/app-version.json"})
                .exitCode,
            0);
  // Read anew, since the run above replaced the configuration of the first one.
  config = Engine::FromJson<AppConfig>(ReadFile(package() / "config.bytes"));
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->allowUnsignedUpdates);
  EXPECT_TRUE(config->openLog);
  EXPECT_EQ(config->gameParam, "lobby=7");
  EXPECT_EQ(config->connectServer, "wss://game.example.org:7000");
  EXPECT_EQ(config->appVersionUrl, "https://cdn.example.org/app-version.json");
  // None of the options given touch this, so it shows the default that --no-code-updates turns off
  // below.
  EXPECT_TRUE(config->codeUpdates);

  // A store build that may not download code.
  ASSERT_EQ(Package({"--no-code-updates"}).exitCode, 0);
  config = Engine::FromJson<AppConfig>(ReadFile(package() / "config.bytes"));
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->codeUpdates);
}

TEST_F(PublishPackageTest, FirstStartListAndLocalManifestDescribeThePackage) {
  ASSERT_EQ(Package().exitCode, 0);
  auto list = Engine::FromJson<std::vector<Orvane::PathAndName>>(ReadFile(package() / "FileInfos.txt"));
  ASSERT_TRUE(list);
  // Exactly two entries, although the folder holds more: the bundles and pictures checked by the
  // other tests are not in this list.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].pathName, "config.bytes");
  EXPECT_EQ((*list)[1].pathName, "versions.csv");
  for (const auto& entry : *list) {
    // The folder part is empty because both files lie directly in the package folder.
    EXPECT_EQ(entry.path, "");
    EXPECT_TRUE(Orvane::PathUtil::IsSafeRelativePath(entry.pathName));
    EXPECT_TRUE(fs::is_regular_file(package() / entry.pathName)) << entry.pathName;
  }

  auto manifest = Orvane::GloablVersionTool::ReadLocalVersion(package().string());
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, "1.0.0");
  std::vector<std::string> paths;
  // Each row is checked against the file it names, so a manifest written before a bundle's last
  // change would fail on MD5 or size.
  for (const auto& row : manifest->infoList) {
    paths.push_back(row->path.str());
    EXPECT_EQ(row->md5, Engine::Digest::Md5FileHex((package() / row->path.view()).string())) << row->path;
    EXPECT_EQ(row->size, fs::file_size(package() / row->path.view())) << row->path;
    EXPECT_EQ(row->version, "1.0.0");
  }
  // Compares the order of the rows as well as their names; the module comes before the three
  // metadata bundles.
  EXPECT_EQ(paths, (std::vector<std::string>{"hotupdatedll", "mscorlibdll", "systemdll", "systemcoredll"}));

  // The code bundles open with the assets the launcher loads from them.
  EXPECT_EQ(OpenBundle(package() / "hotupdatedll")->LoadTextAsset("HotUpdate.dll")->text(),
            FakeModule("packaged module"));
  EXPECT_TRUE(OpenBundle(package() / "mscorlibdll")->LoadTextAsset("mscorlib.dll"));
  EXPECT_TRUE(OpenBundle(package() / "systemdll")->LoadTextAsset("System.dll"));
  EXPECT_TRUE(OpenBundle(package() / "systemcoredll")->LoadTextAsset("System.Core.dll"));

  // The same module released to the server has the same MD5: the launcher downloads nothing.
  ASSERT_EQ(Release("1.0.0", 3, "module.so").exitCode, 0);
  // The server's manifest goes through the remote reader and the package's through the local one,
  // so this also shows that the two forms can be compared with each other.
  auto remote = Orvane::GloablVersionTool::ToRemoteVersionInfo(ReadFile(platformDir() / "1.0.0/versions.csv"));
  ASSERT_TRUE(remote);
  // False means no difference. It holds only if bundling the same module twice gives the same
  // bytes; a time stamp inside the bundle, for example, would make the MD5s differ.
  EXPECT_FALSE(manifest->DiffFile(*remote, "hotupdatedll"));
}

TEST_F(PublishPackageTest, StartScreenHasTheComponentsAndPicturesTheLauncherShows) {
  ASSERT_EQ(Package().exitCode, 0);
  // No --pictures was given, so these are the sizes of the tool's default pictures.
  EXPECT_EQ(PictureSize(package() / "startBg.png"), (std::pair{540, 960}));
  EXPECT_EQ(PictureSize(package() / "startLogo.png"), (std::pair{400, 200}));

  auto bundle = OpenBundle(package() / "uigamestart");
  std::shared_ptr<Engine::Template> screen = bundle->LoadTemplate("uigamestart");
  ASSERT_TRUE(screen);
  // Made under an inactive object, so nothing wakes and no picture is requested.
  Engine::GameObject& holder = Engine::GameObject::Create("holder", Engine::GameObject::Kind::UI);
  holder.SetActive(false);
  auto instance = screen->Instantiate(&holder.transform());
  // Instantiating resolves the template's component types and references, so an unknown type or a
  // reference to nothing is reported in the error text here.
  ASSERT_TRUE(instance) << instance.error;
  Engine::GameObject& root = **instance;
  // The cast relies on the root being a UI object, whose transform is a RectTransform.
  auto& rootRect = static_cast<Engine::RectTransform&>(root.transform());
  // Anchors at (0, 0) and (1, 1) tie the root to all four corners of its parent, so it stretches
  // with it.
  EXPECT_EQ(rootRect.anchorMin(), Engine::Vector2(0, 0));
  EXPECT_EQ(rootRect.anchorMax(), Engine::Vector2(1, 1));

  auto* start = root.GetComponent<UIGameStart>();
  ASSERT_TRUE(start);
  // Both references must be set before the checks below follow them.
  ASSERT_TRUE(start->logo);
  ASSERT_TRUE(start->bg);
  EXPECT_EQ(start->logo->gameObject().name(), "Logo");
  EXPECT_EQ(start->bg->gameObject().name(), "Bg");
  // The logo hangs directly under the root, so its anchors below are fractions of the whole
  // screen.
  EXPECT_EQ(start->logo->transform().parent(), &root.transform());
  auto* bgRect = start->bg->rectTransform();
  EXPECT_EQ(bgRect->anchorMin(), Engine::Vector2(0, 0));
  EXPECT_EQ(bgRect->anchorMax(), Engine::Vector2(1, 1));
  // With stretched anchors a size delta of zero leaves no margin: the background covers the parent
  // exactly.
  EXPECT_EQ(bgRect->sizeDelta(), Engine::Vector2(0, 0));
  auto* logoRect = start->logo->rectTransform();
  EXPECT_GT(logoRect->anchorMin().y, 0.5f);  // upper half
  EXPECT_EQ(logoRect->anchorMin().x, 0.5f);

  auto* language = root.GetComponent<StartLanguage>();
  ASSERT_TRUE(language);
  // The number picks the language: 1 gives the English text and 2 the Chinese one.
  EXPECT_EQ(language->GetContent("welcome", 1), "Welcome");
  EXPECT_EQ(language->GetContent("welcome", 2), "欢迎");
}

TEST_F(PublishPackageTest, PicturesAndStartScreenCanComeFromFolders) {
  // The sizes 8x4 and 6x12 differ from the defaults of 400x200 and 540x960, so a default picture
  // could not pass for a given one.
  const std::vector<uint8_t> logo = Engine::Texture2D(8, 4, Engine::Color::white()).EncodeToPNG();
  const std::vector<uint8_t> bg = Engine::Texture2D(6, 12, Engine::Color::black()).EncodeToPNG();
  WriteFile(dir / "pictures/startLogo.png", std::string(logo.begin(), logo.end()));
  WriteFile(dir / "pictures/startBg.png", std::string(bg.begin(), bg.end()));
  WriteFile(dir / "screen/frame.png", std::string(logo.begin(), logo.end()));
  // A reference is written as an object's name and a component type, so "L#Image" is the Image on
  // child L. The children have other names than the default screen's Logo and Bg, which shows that
  // the references, not the names, decide what is used.
  const nlohmann::json tree = {
      {"name", "uigamestart"},
      {"ui", true},
      {"components",
       {{{"type", "UIGameStart"}, {"fields", {{"logo", {{"ref", "L#Image"}}}, {"bg", {{"ref", "B#Image"}}}}}}}},
      {"children",
       {{{"name", "B"}, {"ui", true}, {"components", {{{"type", "Image"}, {"fields", {{"spriteName", "frame.png"}}}}}}},
        {{"name", "L"}, {"ui", true}, {"components", {{{"type", "Image"}}}}}}}};
  WriteFile(dir / "screen/uigamestart.json", tree.dump());
  ToolRun run = Package({"--pictures", "pictures", "--start-screen", "screen"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Compared as bytes, not as decoded pixels: a given picture is copied as it is and not encoded
  // again.
  EXPECT_EQ(ReadFile(package() / "startLogo.png"), std::string(logo.begin(), logo.end()));
  EXPECT_EQ(ReadFile(package() / "startBg.png"), std::string(bg.begin(), bg.end()));
  auto bundle = OpenBundle(package() / "uigamestart");
  // The template comes first and the picture it names by spriteName travels in the same bundle.
  EXPECT_EQ(bundle->AllAssetNames(), (std::vector<std::string>{"uigamestart", "frame.png"}));
  EXPECT_EQ(bundle->KindOf("frame.png"), Engine::AssetKind::Texture);
  EXPECT_EQ(bundle->LoadTemplate("uigamestart")->root().children.size(), 2u);
}

TEST_F(PublishPackageTest, AnApkHoldsThePackageUnderAssetsWithTheCodeStored) {
  ASSERT_EQ(Package().exitCode, 0);
  const std::vector<std::string> common{"package", "--platform", "Android", "--channel", "3", "--version", "1.0.0",
                                        "--module", "module.so", "--release-pub", "keys/release.pub",
                                        "--update-url", "http://127.0.0.1:8080/ClientUpdate"};
  // The shared options name no output, so each run below adds its own choice or, in the last one,
  // none.
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--apk", "app.apk"});
  ToolRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int code = 0;
  zip_t* archive = zip_open((dir / "app.apk").c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(archive, nullptr);
  std::set<std::string> inArchive;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    // The index call takes an unsigned number while the count is signed, because libzip reports a
    // failed count as -1.
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
    // The name belongs to the archive and is copied into the set, which is still used after the
    // archive is closed.
    inArchive.insert(stat.name);
  }
  // The folder package's files, each under assets/ with the same bytes (config.bytes and the
  // rest are made the same way both times); the code bundles stored, the rest compressed.
  const std::set<std::string> codeBundles{"hotupdatedll", "mscorlibdll", "systemdll", "systemcoredll"};
  std::set<std::string> inFolder;
  for (const auto& entry : fs::directory_iterator(package())) {
    const std::string name = entry.path().filename().string();
    inFolder.insert("assets/" + name);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, ("assets/" + name).c_str(), 0, &stat), 0) << name;
    // Stored means the entry's bytes lie in the archive uncompressed; the other entries must be
    // deflated.
    EXPECT_EQ(stat.comp_method, codeBundles.count(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << name;
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen(archive, ("assets/" + name).c_str(), 0);
    ASSERT_NE(file, nullptr);
    // The buffer has the uncompressed size from the entry's record, so a full read returns just
    // that number.
    EXPECT_EQ(zip_fread(file, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
    zip_fclose(file);
    // The two pictures are checked for presence, method and readable length, but not byte for
    // byte.
    if (name != "startBg.png" && name != "startLogo.png") {
      EXPECT_EQ(bytes, ReadFile(entry.path())) << name;
    }
  }
  // Closes the archive without writing, which is all a read-only one needs.
  zip_discard(archive);
  // The loop showed that each folder file is in the archive; equal sets also rule out extra
  // entries in the archive.
  EXPECT_EQ(inArchive, inFolder);

  // One of --out and --apk: not both, not neither.
  std::vector<std::string> both = common;
  both.insert(both.end(), {"--out", "other", "--apk", "other.apk"});
  EXPECT_NE(Run(both).exitCode, 0);
  ToolRun neither = Run(common);
  EXPECT_EQ(neither.exitCode, 1) << neither.output;
  EXPECT_NE(neither.output.find("--out DIR or --apk FILE is needed"), std::string::npos) << neither.output;
  EXPECT_FALSE(fs::exists(dir / "other.apk"));
}

TEST_F(PublishPackageTest, BadInputFailsNamingIt) {
  // Both pictures are bad, yet the error expected below names startLogo.png, the one that is
  // looked at first.
  WriteFile(dir / "text/startLogo.png", "not a picture");
  WriteFile(dir / "text/startBg.png", "not a picture");
  WriteFile(dir / "unknown/uigamestart.json", R"({"name":"uigamestart","components":[{"type":"NoSuchThing"}]})");
  WriteFile(dir / "dangling/uigamestart.json",
            R"({"name":"uigamestart","components":[{"type":"UIGameStart","fields":{"logo":{"ref":"Nope#Image"}}}]})");
  // The component is known and nothing dangles, but neither reference is set, which must be
  // refused for a reason of its own.
  WriteFile(dir / "unset/uigamestart.json", R"({"name":"uigamestart","components":[{"type":"UIGameStart"}]})");
  // Each case changes one option of a good command line, so the expected text can only come from
  // that change. An --update-url case adds a bad address after the good one, which shows that the
  // later address is checked too.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--update-url", "127.0.0.1:8080/ClientUpdate"}, "--update-url \"127.0.0.1:8080/ClientUpdate\""},
      {{"--update-url", "ftp://127.0.0.1/ClientUpdate"}, "not an update-server address"},
      {{"--release-pub", "module.so"}, "--release-pub module.so: not a key file"},
      {{"--module", "keys/release.pub"}, "not a shared library"},
      {{"--version", "1.0/../x"}, "--version \"1.0/../x\""},
      // One set of platform names in every tool: the ones the launcher asks the server for.
      {{"--platform", "Linux"}, "--platform \"Linux\": not a platform name the launcher uses (OSX, StandaloneWindows64, "
                                "StandaloneLinux64, iOS, Android, WebGL)"},
      {{"--platform", "android"}, "--platform \"android\": not a platform name"},
      {{"--app-version-url", "app-version.json"}, "--app-version-url \"app-version.json\": not an update-server address"},
      {{"--pictures", "text"}, "startLogo.png: not a PNG or JPEG picture"},
      {{"--pictures", "nowhere"}, "--pictures nowhere/startLogo.png: no such file"},
      {{"--start-screen", "unknown"}, "unknown/uigamestart.json: cannot be loaded"},
      {{"--start-screen", "dangling"}, "dangling/uigamestart.json: cannot be loaded"},
      {{"--start-screen", "unset"}, "needs both \"logo\" and \"bg\""},
      {{"--start-screen", "nowhere"}, "--start-screen nowhere: no such folder"},
  };
  for (const auto& [extra, expected] : cases) {
    ToolRun run = Package(extra);
    EXPECT_EQ(run.exitCode, 1) << expected << "\n" << run.output;
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    // The cases share one output folder, so a configuration written by any of them would also fail
    // those after it.
    EXPECT_FALSE(fs::exists(package() / "config.bytes")) << expected;
  }
}

}  // namespace
}  // namespace PublishTest
