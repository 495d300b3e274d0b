// inspect: a bundle's templates, their objects and editable fields; hidden fields stay out.

#include <nlohmann/json.hpp>

#include "engine/bundle/BundleWriter.h"
#include "tests/tools/publish/PublishFixture.h"

namespace PublishTest {
namespace {

using TestSupport::WriteFile;

// Adds nothing to the fixture but a name of its own for the tests. Each one writes a bundle, or
// something posing as one, into the test's folder and compares what inspect prints about it.
class PublishInspectTest : public PublishFixture {};

TEST_F(PublishInspectTest, PrintsObjectsAndVisibleFieldsButNotHiddenOnes) {
  Engine::BundleWriter writer;
  // An entry that is not a template: the expected output has no line for it.
  writer.AddText("notes", std::string_view("not a template"));
  // Holds one of each case: Vessel with fields that are not shown, Image with two shown fields and
  // one unknown name, and a component type the tool does not know.
  writer.AddTemplate("panel", nlohmann::json::parse(R"({"name": "panel", "ui": true,
      "components": [{"type": "Vessel", "fields": {"names": ["logo"], "values": [{"ref": "Logo"}]}}],
      "children": [{"name": "Logo", "ui": true, "components": [
          {"type": "Image", "fields": {"color": [1, 0, 0, 1], "raycastTarget": false, "notAField": 7}},
          {"type": "SomethingElse", "fields": {"secret": 1}}]}]})"));
  writer.WriteFile((dir / "one.bundle").string());

  ToolRun run = Run({"inspect", "one.bundle"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The whole output is compared, so a hidden field that slipped in would fail the test. Depth
  // shows as two more blanks per level, with an object's components and children side by side
  // below it.
  EXPECT_EQ(run.output,
            "template panel\n"
            "  panel\n"
            "    Vessel\n"
            "    Logo\n"
            "      Image\n"
            "        color = [1,0,0,1]\n"
            "        raycastTarget = false\n"
            "      SomethingElse (type not known to this tool; fields not shown)\n");
}

TEST_F(PublishInspectTest, AFileThatIsNotABundleIsRefusedWithItsName) {
  WriteFile(dir / "bad.bundle", "not a zip");
  ToolRun run = Run({"inspect", "bad.bundle"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("orvane-publish: BUNDLE bad.bundle: "), std::string::npos) << run.output;
  // A missing file gets its own message, apart from the one for a file that exists but cannot be
  // read as a bundle.
  run = Run({"inspect", "missing.bundle"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("BUNDLE missing.bundle: no such file"), std::string::npos) << run.output;
}

// A template of 8 MiB of blanks deflates to a few KiB: past what a bundle's entries may inflate
// to, it is refused before it is read.
TEST_F(PublishInspectTest, ATemplateInflatingPastTheBundlesBoundIsRefusedNamingIt) {
  Engine::BundleWriter writer;
  // In these nested braces a list of pairs that each start with a string becomes an object; the
  // extra pair of braces round the component makes the array that "components" needs.
  writer.AddTemplate("panel", nlohmann::json{{"name", "panel"},
                                             {"components", {{{"type", "Image"}, {"fields", {{"pad", std::string(8u << 20, ' ')}}}}}}});
  writer.WriteFile((dir / "big.bundle").string());
  ToolRun run = Run({"inspect", "big.bundle"});
  EXPECT_EQ(run.exitCode, 1);
  // The message names the entry inside the bundle, assets/panel.json, which comes from the
  // template name "panel".
  EXPECT_NE(run.output.find("orvane-publish: BUNDLE big.bundle: Bundle: entry assets/panel.json too large for the bundle"),
            std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace PublishTest
