// bundle: files -> one asset bundle, assets in command-line order, the same bytes every time.

#include <nlohmann/json.hpp>

#include "engine/ui/Texture2D.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Runs the bundle command on small fixture files and checks what it writes. SetUp puts a picture,
// a text and a template under in/, and the tests hand those paths to Run relative to the test
// folder. One test opens the finished bundle, compares its assets with their sources, then builds
// it again to compare bytes. The other adds malformed inputs and expects an error naming the input
// and no output file.
class PublishBundleTest : public PublishFixture {
 protected:
  void SetUp() override {
    PublishFixture::SetUp();
    const std::vector<uint8_t> png = Engine::Texture2D(3, 2, Engine::Color::white()).EncodeToPNG();
    WriteFile(dir / "in/picture.png", std::string(png.begin(), png.end()));
    // The length is given because the text holds a NUL: 13 bytes before it, the NUL itself and 6
    // after make 20. Without it the string would end after 13 bytes.
    WriteFile(dir / "in/notes.txt", std::string("line 1\nline 2\0binary", 20));
    WriteFile(dir / "in/panel.json", nlohmann::json{{"name", "panel"}, {"ui", true}}.dump());
  }
};

TEST_F(PublishBundleTest, AssetsComeInCommandLineOrderAndTheBytesAreTheSameEachTime) {
  // The second --text follows --template, so grouping by kind would give logo, notes, second,
  // panel and fail the order check. Index 2 must stay the output path, because the second run
  // replaces it there.
  const std::vector<std::string> args{"bundle",     "--out",          "out/one.bundle", "--texture",
                                      "logo=in/picture.png", "--text", "notes=in/notes.txt",
                                      "--template", "panel=in/panel.json", "--text", "second=in/notes.txt"};
  ToolRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  auto bundle = OpenBundle(dir / "out/one.bundle");
  EXPECT_EQ(bundle->AllAssetNames(), (std::vector<std::string>{"logo", "notes", "panel", "second"}));
  EXPECT_EQ(bundle->KindOf("logo"), Engine::AssetKind::Texture);
  EXPECT_EQ(bundle->KindOf("panel"), Engine::AssetKind::Template);
  EXPECT_EQ(bundle->LoadTextAsset("notes")->text(), ReadFile(dir / "in/notes.txt"));
  EXPECT_EQ(*bundle->LoadTextureBytes("logo"), Bytes(ReadFile(dir / "in/picture.png")));
  ASSERT_TRUE(bundle->LoadTemplate("panel"));
  EXPECT_EQ(bundle->LoadTemplate("panel")->root().name, "panel");

  std::vector<std::string> again = args;
  again[2] = "out/two.bundle";
  ASSERT_EQ(Run(again).exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "out/one.bundle"), ReadFile(dir / "out/two.bundle"));
}

TEST_F(PublishBundleTest, BadInputFailsNamingIt) {
  WriteFile(dir / "in/broken.json", "{\"name\":");
  WriteFile(dir / "in/shape.json", R"({"name":"x","components":{}})");
  // The JSON before the NUL is complete and 12 characters long, hence offset 12 in the expected
  // message. A reader that stopped at the NUL would accept this file.
  WriteFile(dir / "in/nul.json", std::string(R"({"name":"x"})") + '\0' + "garbage");
  std::string deep;  // 14,000 objects deep: launchers would refuse the bundle
  // Each round opens an object and an array, so with the innermost {} the nesting is 28,001
  // levels. The closing loop balances them, leaving depth as the reason to refuse.
  for (int i = 0; i < 14000; ++i) deep += R"({"name":"n","children":[)";
  deep += "{}";
  for (int i = 0; i < 14000; ++i) deep += "]}";
  WriteFile(dir / "in/deep.json", deep);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--text", "notes"}, "--text \"notes\": expected NAME=PATH"},
      {{"--text", "=in/notes.txt"}, "expected NAME=PATH"},
      {{"--text", "a=in/missing.txt"}, "--text in/missing.txt: no such file"},
      {{"--text", "a=in/notes.txt", "--text", "a=in/notes.txt"}, "--text a=in/notes.txt"},
      {{"--texture", "logo=in/notes.txt"}, "--texture logo=in/notes.txt: not a PNG or JPEG picture"},
      {{"--template", "t=in/broken.json"}, "--template t=in/broken.json: not valid JSON"},
      {{"--template", "t=in/nul.json"}, "--template t=in/nul.json: not valid JSON (Json: NUL byte at offset 12)"},
      {{"--template", "t=in/shape.json"}, "--template t=in/shape.json: "},
      {{"--template", "t=in/deep.json"}, "--template t=in/deep.json: not valid JSON (Json: nesting deeper than 512 levels)"},
  };
  for (const auto& [items, expected] : cases) {
    std::vector<std::string> args{"bundle", "--out", "bad.bundle"};
    args.insert(args.end(), items.begin(), items.end());
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << expected << "\n" << run.output;
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    EXPECT_FALSE(fs::exists(dir / "bad.bundle")) << expected;
  }
}

}  // namespace
}  // namespace PublishTest
