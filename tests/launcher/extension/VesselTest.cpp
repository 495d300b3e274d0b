/*
 * Exercises a component that keeps named object references in two parallel arrays, where the name
 * at an index belongs to the value at the same index. The fixture fills such a table through Set.
 * Two tests rebuild it, by a bundle template and by a clone in the scene, and compare each slot's
 * pointer with the matching object of the new tree. Another takes a table from JSON to an instance
 * and back, and the rest cover which fields are listed and how lookups behave when names or values
 * do not pair up.
 */
#include "launcher/extension/Vessel.h"

#include <gtest/gtest.h>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/bundle/Template.h"
#include "engine/bundle/TemplateWriter.h"
#include "engine/core/Fields.h"
#include "support/EngineFixture.h"

using namespace Engine;
using nlohmann::json;

namespace {

// A component of the game code built on the table: it fills and reads it, and has one editable
// field of its own.
class Holder : public Extension::Vessel {
 public:
  int32_t level = 0;
  // The base call hands the two arrays to the visitor; without it only level would be visited and
  // the table would be lost on the way through a template.
  void Fields(FieldVisitor& v) override {
    Vessel::Fields(v);
    v.Field("level", level);
  }
  using Vessel::Find;
  using Vessel::names;
  using Vessel::Set;
  using Vessel::values;
};
ORVANE_REGISTER_COMPONENT(Holder);

// Has no behaviour: it gives the table a component target other than the Holder, and a type that a
// lookup can fail to match.
class Marker : public Script {};
ORVANE_REGISTER_COMPONENT(Marker);

// The pointers below are plain and own nothing. Once a test destroys root or outside, the members
// pointing into that tree must not be dereferenced.
class VesselTest : public EngineTest::EngineFixture {
 protected:
  // root "holder" (Holder, Marker) with the child "Glow"; the table names objects inside the
  // tree, a component, and one object outside it.
  void SetUp() override {
    EngineFixture::SetUp();
    outside = &GameObject::Create("outside");
    root = &GameObject::Create("holder");
    glow = &GameObject::Create("Glow");
    glow->transform().SetParent(&root->transform(), false);
    holder = root->AddComponent<Holder>();
    marker = root->AddComponent<Marker>();
    // Differs from the default 0, so a copy that reads 3 must have received the field.
    holder->level = 3;
    // The order of these calls fixes the slots: glow 0, marker 1, outside 2, self 3. The tests
    // index values by these numbers.
    holder->Set("glow", glow);
    holder->Set("marker", marker);
    holder->Set("outside", outside);
    holder->Set("self", holder);
  }
  // A failed open is recorded without stopping the test, because a fatal assertion cannot be used
  // in a function that returns a value. The result is then null, so callers must check it.
  static std::shared_ptr<Template> ThroughBundle(const GameObject& tree) {
    BundleWriter writer;
    writer.AddTemplate("holder", tree);
    auto opened = AssetBundle::LoadFromMemory(writer.Write());
    EXPECT_TRUE(opened) << opened.error;
    return opened ? (*opened)->LoadTemplate("holder") : nullptr;
  }
  GameObject* outside = nullptr;
  GameObject* root = nullptr;
  GameObject* glow = nullptr;
  Holder* holder = nullptr;
  Marker* marker = nullptr;
};

const std::vector<std::string> kNames{"glow", "marker", "outside", "self"};

TEST_F(VesselTest, TableComesBackInOrderThroughABundleTemplate) {
  std::shared_ptr<Template> tpl = ThroughBundle(*root);
  ASSERT_TRUE(tpl);
  Scene::DestroyImmediate(*root);  // the instance must not lean on the original

  Result<Ref<GameObject>> made = tpl->Instantiate();
  ASSERT_TRUE(made) << made.error;
  GameObject& copy = **made;
  auto* h = copy.GetComponent<Holder>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->level, 3);
  EXPECT_EQ(h->names, kNames);
  // The lost outside reference leaves an empty slot 2 instead of being dropped; otherwise self
  // would move from 3 to 2 and no longer match its name.
  ASSERT_EQ(h->values.size(), 4u);
  GameObject& cGlow = copy.transform().GetChild(0)->gameObject();
  EXPECT_EQ(h->values[0].Get(), &cGlow);
  EXPECT_EQ(h->values[1].Get(), copy.GetComponent<Marker>());
  EXPECT_EQ(h->values[2].Get(), nullptr) << "a template cannot hold an object outside its tree";
  EXPECT_EQ(h->values[3].Get(), h);
}

TEST_F(VesselTest, TableIsCopiedByACloneWithInsideReferencesRemapped) {
  GameObject& copy = Instantiate(*root);
  auto* h = copy.GetComponent<Holder>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->names, kNames);
  ASSERT_EQ(h->values.size(), 4u);
  EXPECT_EQ(h->values[0].Get(), &copy.transform().GetChild(0)->gameObject());
  EXPECT_EQ(h->values[1].Get(), copy.GetComponent<Marker>());
  // Unlike the template, a clone keeps a reference that leads out of the copied tree, pointing at
  // the same object.
  EXPECT_EQ(h->values[2].Get(), outside);
  EXPECT_EQ(h->values[3].Get(), h);
  // The original's table is its own.
  EXPECT_EQ(holder->values[0].Get(), glow);
}

TEST_F(VesselTest, PlainVesselIsRegisteredAndSavesBothArraysButListsNothing) {
  ASSERT_TRUE(ComponentRegistry::Has("Vessel")) << "loading libVessel.so registers the type";
  GameObject& plain = GameObject::Create("plain");
  auto* vessel = plain.AddComponent<Extension::Vessel>();
  EXPECT_TRUE(VisibleFieldNames(*vessel).empty());

  // The arrays are saved (written by the template writer) though not listed.
  json tree = json::parse(R"({"name": "plain", "children": [{"name": "A"}],
      "components": [{"type": "Vessel", "fields": {"names": ["a", "none"],
                      "values": [{"ref": "A"}, null]}}]})");
  auto tpl = Template::FromJson(tree, "plain");
  ASSERT_TRUE(tpl) << tpl.error;
  auto made = (*tpl)->Instantiate();
  ASSERT_TRUE(made) << made.error;
  auto written = TemplateWriter::Write(**made);
  ASSERT_TRUE(written) << written.error;
  const json& fields = (*written)["components"][0]["fields"];
  EXPECT_EQ(fields["names"], json({"a", "none"}));
  ASSERT_EQ(fields["values"].size(), 2u);
  EXPECT_EQ(fields["values"][0], json({{"ref", "A"}}));
  // The empty entry is written as an explicit null, which keeps both arrays at length 2 and "none"
  // paired with its own slot.
  EXPECT_TRUE(fields["values"][1].is_null());
}

TEST_F(VesselTest, ListingLeavesOutTheHiddenArraysOnly) {
  EXPECT_EQ(VisibleFieldNames(*holder), std::vector<std::string>{"level"});
}

TEST_F(VesselTest, LookupsByName) {
  EXPECT_EQ(holder->Find("glow"), glow);
  EXPECT_EQ(holder->Find<GameObject>("glow"), glow);
  EXPECT_EQ(holder->Find<Marker>("marker"), marker);
  EXPECT_EQ(holder->Find<Marker>("glow"), nullptr) << "not of the asked type";
  EXPECT_EQ(holder->Find("missing"), nullptr);
  EXPECT_EQ(holder->Find(""), nullptr);

  holder->Set("glow", outside);  // an existing name is repointed, not added
  EXPECT_EQ(holder->names, kNames);
  EXPECT_EQ(holder->Find("glow"), outside);

  // The entry "glow" was repointed to this object above, so destroying it empties that slot's
  // target.
  Scene::DestroyImmediate(*outside);
  EXPECT_EQ(holder->Find("glow"), nullptr) << "a destroyed object is not handed out";

  // Duplicate names: the first wins. Unpaired names (arrays of different lengths in data) name
  // nothing, and Set pairs them up before adding.
  holder->names = {"x", "x", "unpaired"};
  holder->values = {Ref<Object>(glow), Ref<Object>(marker)};
  EXPECT_EQ(holder->Find("x"), glow);
  EXPECT_EQ(holder->Find("unpaired"), nullptr);
  // Three names face two values here. Set first fills slot 2 with an empty reference, then adds
  // "late" at slot 3; without that, marker would land in slot 2 and be found as "unpaired".
  holder->Set("late", marker);
  EXPECT_EQ(holder->names, (std::vector<std::string>{"x", "x", "unpaired", "late"}));
  ASSERT_EQ(holder->values.size(), 4u);
  EXPECT_EQ(holder->Find("unpaired"), nullptr);
  EXPECT_EQ(holder->Find("late"), marker);
}

}  // namespace
