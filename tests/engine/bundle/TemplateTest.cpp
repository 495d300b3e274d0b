/*
 * Round-trip and refusal tests for object trees stored as templates. A tree, live or given as
 * JSON, is packed into a bundle in memory, opened again from its bytes, loaded as a template and
 * instantiated, and the copy is compared with what went in. Some cases skip the bundle and work on
 * the JSON form directly, to pin its text or the error messages. A test script writes its
 * lifecycle hooks to the shared Journal, so a test has to clear that list right before the step
 * whose hooks it wants to compare.
 */
#include "engine/bundle/Template.h"

#include <gtest/gtest.h>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/bundle/TemplateWriter.h"
#include "support/EngineFixture.h"

using namespace Engine;
using EngineTest::Journal;
using nlohmann::json;

namespace {

// Spin is 3 and not 1, so a round trip that stored the position in the list in place of the value
// would not give Spin back.
enum class Mode { Idle = 0, Spin = 3 };

// Lists a field of every kind the visitor knows, and records its hooks.
class Panel : public Script {
 public:
  bool flag = false;
  int32_t count = 0;
  float speed = 0;
  double precise = 0;
  std::string label;
  Vector2 size;
  Vector3 offset;
  Quaternion turn;
  Color tint;
  std::vector<std::string> words;
  std::vector<float> weights;
  std::vector<int32_t> ids;
  Ref<GameObject> target;
  Ref<Panel> peer;
  Ref<Transform> place;
  std::vector<Ref<GameObject>> items;
  Mode mode = Mode::Idle;
  // Has no field of its own in Fields; it travels inside the JSON object of "record".
  int recordLevel = 0;
  // The label as it stood when Awake ran. A copy that woke before its fields were set would hold
  // an empty string here.
  std::string awokeWithLabel;

  // Journal lines carry the object's name, so a line from an instance reads
  // "uigamestart(Clone).Awake" and can be told from one of the original.
  void Awake() override {
    awokeWithLabel = label;
    Journal().push_back(gameObject().name() + ".Awake");
  }
  void OnEnable() override { Journal().push_back(gameObject().name() + ".OnEnable"); }
  void OnDestroy() override { Journal().push_back(gameObject().name() + ".OnDestroy"); }
  // The same list serves writing and reading. The strings are the keys under "fields" in the JSON,
  // so hand-written trees and expected error texts in the tests below depend on their spelling.
  void Fields(FieldVisitor& v) override {
    v.Field("flag", flag);
    v.Field("count", count);
    v.Field("speed", speed);
    v.Field("precise", precise);
    v.Field("label", label);
    v.Field("size", size);
    v.Field("offset", offset);
    v.Field("turn", turn);
    v.Field("tint", tint);
    v.Field("words", words);
    v.Field("weights", weights);
    v.Field("ids", ids);
    v.Field("target", target);
    v.Field("peer", peer);
    v.Field("place", place);
    v.Field("items", items);
    v.Field("mode", mode);
    // A field with its own JSON form: the first function produces the value, the second takes it
    // back. Returning false refuses the value, which makes the instantiation fail with an error
    // naming "field record of Panel".
    v.Field("record", JsonField{[this] { return json{{"level", recordLevel}}; },
                                [this](const json& j) {
                                  // The order of the checks matters: j is const, and operator[] on
                                  // a const json must not be given a key that is absent, so
                                  // contains has to come before the lookup.
                                  if (!j.is_object() || !j.contains("level") || !j["level"].is_number_integer())
                                    return false;
                                  recordLevel = j["level"].get<int>();
                                  return true;
                                }});
  }
};
ORVANE_REGISTER_COMPONENT(Panel);

// Registered but without fields, so its enabled flag is what a test can follow through the round
// trip.
class Plain : public Script {};
ORVANE_REGISTER_COMPONENT(Plain);

class Unlisted : public Script {};  // not registered

class TemplateTest : public EngineTest::EngineFixture {
 protected:
  // The bundle holding `root` as the template "uigamestart", opened again from its bytes.
  static std::shared_ptr<AssetBundle> BundleOf(const GameObject& root) {
    // Writing to bytes and opening those bytes puts the bundle format itself in the path, not just
    // the tree.
    BundleWriter writer;
    writer.AddTemplate("uigamestart", root);
    auto opened = AssetBundle::LoadFromMemory(writer.Write());
    // An EXPECT and not an ASSERT, because gtest's fatal assertions need a function returning
    // void. A bundle that did not open is reported here and comes back as null.
    EXPECT_TRUE(opened) << opened.error;
    return opened ? *opened : nullptr;
  }
  // Takes the tree as JSON, so a test can use forms chosen by hand, such as missing fields or
  // unknown keys.
  static std::shared_ptr<AssetBundle> BundleOf(const json& tree) {
    BundleWriter writer;
    writer.AddTemplate("uigamestart", tree);
    auto opened = AssetBundle::LoadFromMemory(writer.Write());
    EXPECT_TRUE(opened) << opened.error;
    return opened ? *opened : nullptr;
  }
  // The index counts children in the order they were attached, which lets a test tell apart
  // siblings that share a name.
  static GameObject& Child(const GameObject& parent, int index) {
    return parent.transform().GetChild(index)->gameObject();
  }
};

// Builds a tree that holds a value for the fields of Panel and the kinds of reference, writes it,
// destroys it, and checks the instance made from the bundle.
TEST_F(TemplateTest, LiveTreeWrittenToABundleComesBackWithFieldsReferencesAndPlacement) {
  // Stays out of the tree below root, so references to it cannot be expressed as a path from the
  // root.
  GameObject& outside = GameObject::Create("outside");
  GameObject& root = GameObject::Create("uigamestart", GameObject::Kind::UI);
  GameObject& logo = GameObject::Create("Logo", GameObject::Kind::UI);
  GameObject& glow = GameObject::Create("Glow");
  // Two siblings share the name "Item", so a reference to the second one has to carry more than
  // the name to be resolved.
  GameObject& item0 = GameObject::Create("Item");
  GameObject& item1 = GameObject::Create("Item");
  GameObject& hidden = GameObject::Create("Hidden");
  // The order of these calls fixes the child indices used later: Logo is 0, the two Items are 1
  // and 2, Hidden is 3.
  logo.transform().SetParent(&root.transform(), false);
  glow.transform().SetParent(&logo.transform(), false);
  item0.transform().SetParent(&root.transform(), false);
  item1.transform().SetParent(&root.transform(), false);
  hidden.transform().SetParent(&root.transform(), false);
  hidden.SetActive(false);

  // The cast holds because Logo was created with Kind::UI, which gives it a RectTransform.
  auto& rect = static_cast<RectTransform&>(logo.transform());
  rect.anchorMin({0.1f, 0.2f});
  rect.anchorMax({0.9f, 1});
  rect.pivot({0, 1});
  rect.anchoredPosition({12.5f, -3});
  rect.sizeDelta({-20, 40});
  rect.localScale({2, 2, 1});
  glow.transform().localPosition({1, 2, 3});
  glow.transform().localRotation(Quaternion::Euler(0, 0, 90));

  auto* top = root.AddComponent<Panel>();
  auto* second = item1.AddComponent<Panel>();
  item1.AddComponent<Panel>()->label = "third";  // two Panels on one object: "#Panel[1]"
  auto* off = item0.AddComponent<Plain>();
  off->enabled(false);
  top->flag = true;
  top->count = -42;
  // 0.1f and the 1.0 / 3.0 below have no exact binary form, so a loss of digits in the text would
  // show in the exact comparisons later.
  top->speed = 0.1f;
  top->precise = 1.0 / 3.0;
  top->label = "start";
  top->size = {3, 4};
  top->offset = {5, 6, 7};
  // Kept to compare with: the compiler may fold a second Euler(10, 20, 30) to a value one unit in
  // the last place away (clang does), which says nothing of the round trip.
  const Quaternion turn = Quaternion::Euler(10, 20, 30);
  top->turn = turn;
  top->tint = {0.25f, 0.5f, 0.75f, 1};
  top->words = {"a", "b"};
  top->weights = {0.5f, 1.5f};
  top->ids = {7, 8, 9};
  top->target = &glow;
  top->peer = second;
  top->place = &logo.transform();
  // One reference to a descendant, one to the root itself and one out of the tree. The last must
  // come back as an empty slot, not shorten the list.
  top->items = {&item1, &root, &outside};
  top->mode = Mode::Spin;
  top->recordLevel = 5;
  // Points at the other Panel on the same object, so the object's path alone would not be enough
  // to find it.
  second->peer = item1.GetComponents<Panel>()[1];
  second->target = &outside;

  auto bundle = BundleOf(root);
  ASSERT_TRUE(bundle);
  std::shared_ptr<Template> tpl = bundle->LoadTemplate("uigamestart");
  ASSERT_TRUE(tpl);
  EXPECT_EQ(bundle->LoadTemplate("uigamestart"), tpl) << "a template is read once and shared";
  // The object named "outside" is not a child of root and survives this call. Its references come
  // back empty because of how they were written, not because their target is gone.
  Scene::DestroyImmediate(root);  // the instance must not lean on the original
  // The originals have already written lines of their own; from here on the Journal belongs to the
  // instance.
  Journal().clear();

  Result<Ref<GameObject>> made = tpl->Instantiate();
  ASSERT_TRUE(made) << made.error;
  // The first star unwraps the Result, the second follows the Ref to the object.
  GameObject& copy = **made;
  EXPECT_EQ(copy.name(), "uigamestart(Clone)");
  ASSERT_NE(dynamic_cast<RectTransform*>(&copy.transform()), nullptr);
  ASSERT_EQ(copy.transform().childCount(), 4);
  GameObject& cLogo = Child(copy, 0);
  GameObject& cItem1 = Child(copy, 2);
  GameObject& cHidden = Child(copy, 3);
  ASSERT_EQ(cLogo.transform().childCount(), 1);
  GameObject& cGlow = Child(cLogo, 0);
  EXPECT_EQ(cLogo.name(), "Logo");
  EXPECT_EQ(cGlow.name(), "Glow");
  EXPECT_EQ(Child(copy, 1).name(), "Item");
  EXPECT_FALSE(cHidden.activeSelf());
  EXPECT_TRUE(cLogo.activeInHierarchy());

  auto* cRect = dynamic_cast<RectTransform*>(&cLogo.transform());
  ASSERT_NE(cRect, nullptr);
  EXPECT_EQ(cRect->anchorMin(), Vector2(0.1f, 0.2f));
  EXPECT_EQ(cRect->anchorMax(), Vector2(0.9f, 1));
  EXPECT_EQ(cRect->pivot(), Vector2(0, 1));
  EXPECT_EQ(cRect->anchoredPosition(), Vector2(12.5f, -3));
  EXPECT_EQ(cRect->sizeDelta(), Vector2(-20, 40));
  EXPECT_EQ(cRect->localScale(), Vector3(2, 2, 1));
  EXPECT_EQ(cGlow.transform().localPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(cGlow.transform().localRotation(), Quaternion::Euler(0, 0, 90));

  auto* cTop = copy.GetComponent<Panel>();
  ASSERT_NE(cTop, nullptr);
  EXPECT_TRUE(cTop->flag);
  EXPECT_EQ(cTop->count, -42);
  // Compared with == on purpose, since EXPECT_FLOAT_EQ would let a value a few units in the last
  // place away pass.
  EXPECT_EQ(cTop->speed, 0.1f);
  EXPECT_EQ(cTop->precise, 1.0 / 3.0);
  EXPECT_EQ(cTop->label, "start");
  EXPECT_EQ(cTop->size, Vector2(3, 4));
  EXPECT_EQ(cTop->offset, Vector3(5, 6, 7));
  EXPECT_EQ(cTop->turn, turn) << "floats come back bit for bit";
  EXPECT_EQ(cTop->tint, (Color{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(cTop->words, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cTop->weights, (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(cTop->ids, (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(cTop->mode, Mode::Spin);
  EXPECT_EQ(cTop->recordLevel, 5);

  // References inside the tree point into the new tree; the one outside became none.
  std::vector<Panel*> cItemPanels = cItem1.GetComponents<Panel>();
  // Fatal, because the lines below index both Panels.
  ASSERT_EQ(cItemPanels.size(), 2u);
  EXPECT_EQ(cTop->target.Get(), &cGlow);
  EXPECT_EQ(cTop->peer.Get(), cItemPanels[0]) << "the second \"Item\", not the first";
  EXPECT_EQ(cTop->place.Get(), &cLogo.transform());
  ASSERT_EQ(cTop->items.size(), 3u);
  EXPECT_EQ(cTop->items[0].Get(), &cItem1);
  EXPECT_EQ(cTop->items[1].Get(), &copy);
  EXPECT_FALSE(cTop->items[2]);
  EXPECT_EQ(cItemPanels[0]->peer.Get(), cItemPanels[1]);
  EXPECT_EQ(cItemPanels[1]->label, "third");
  EXPECT_FALSE(cItemPanels[0]->target);
  EXPECT_FALSE(Child(copy, 1).GetComponent<Plain>()->enabled());

  // Components woke once their fields were set, root first.
  EXPECT_EQ(cTop->awokeWithLabel, "start");
  // Just the first two lines are pinned. The Panels on the second Item may add lines after them,
  // and their order is left open here.
  ASSERT_GE(Journal().size(), 2u);
  EXPECT_EQ(Journal()[0], "uigamestart(Clone).Awake");
  EXPECT_EQ(Journal()[1], "uigamestart(Clone).OnEnable");
}

// Reads a tree that no writer produced, to fix the reference syntax and what happens to fields
// that are absent, null or unknown.
TEST_F(TemplateTest, HandWrittenFormResolvesPathsListsAndDefaults) {
  // A reference is a path from the template's root: names separated by "/", "[n]" picking the nth
  // of same-named siblings from zero, "#" naming a component, and the empty path meaning the root.
  // "Row/Cell[1]/Deep" goes to Row, then to its second Cell, then to Deep. "Row#Transform" is the
  // transform of Row, and "#Panel" is the Panel on the root. "unknownKey" matches no field and is
  // expected not to cause a failure.
  json tree = json::parse(R"({
    "name": "screen", "ui": true,
    "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
    "components": [{"type": "Panel", "fields": {
        "label": "hi", "speed": 2, "target": {"ref": "Row/Cell[1]"},
        "peer": {"ref": "#Panel"}, "place": {"ref": "Row#Transform"},
        "items": [{"ref": ""}, null, {"ref": "Row/Cell[1]/Deep"}],
        "unknownKey": 1}}],
    "children": [{"name": "Row", "children": [
        {"name": "Cell"}, {"name": "Cell", "active": false, "children": [{"name": "Deep"}]}]}]
  })");
  auto bundle = BundleOf(tree);
  ASSERT_TRUE(bundle);
  Result<Ref<GameObject>> made = Instantiate(*bundle->LoadTemplate("uigamestart"));
  ASSERT_TRUE(made) << made.error;
  GameObject& copy = **made;
  EXPECT_EQ(copy.name(), "screen(Clone)");
  auto* p = copy.GetComponent<Panel>();
  ASSERT_NE(p, nullptr);
  GameObject& row = Child(copy, 0);
  GameObject& cell1 = Child(row, 1);
  EXPECT_EQ(p->label, "hi");
  // The JSON holds the integer 2; a float field accepts it, while the reverse, 1.5 for an int, is
  // refused in a later test.
  EXPECT_EQ(p->speed, 2.0f);
  EXPECT_EQ(p->count, 0) << "a missing field keeps its default";
  EXPECT_EQ(p->target.Get(), &cell1);
  EXPECT_EQ(p->peer.Get(), p);
  EXPECT_EQ(p->place.Get(), &row.transform());
  ASSERT_EQ(p->items.size(), 3u);
  EXPECT_EQ(p->items[0].Get(), &copy);
  // A null entry still takes its slot, so the third reference stays at index 2.
  EXPECT_FALSE(p->items[1]);
  EXPECT_EQ(p->items[2].Get(), &Child(cell1, 0));
  EXPECT_FALSE(cell1.activeSelf());
  // Deep has no "active" of its own; it is inactive through its parent Cell.
  EXPECT_FALSE(Child(cell1, 0).activeInHierarchy());
  // "ui": true gave the root a RectTransform, which this cast relies on.
  auto& rect = static_cast<RectTransform&>(copy.transform());
  EXPECT_EQ(rect.anchorMax(), Vector2(1, 1));
  EXPECT_EQ(rect.sizeDelta(), Vector2(0, 0));
}

TEST_F(TemplateTest, UnderAParentTheInstanceKeepsItsLocalPlacement) {
  GameObject& canvas = GameObject::Create("canvas");
  canvas.transform().localPosition({100, 0, 0});
  // Switched off before the instance is made, so that Awake and OnEnable have to wait for the
  // parent.
  canvas.SetActive(false);
  // In nlohmann's brace form a list of key and value pairs becomes an object and other lists
  // become arrays. The extra pair of braces around the component makes "components" an array with
  // one object.
  json tree = {{"name", "t"},
               {"transform", {{"localPosition", {1, 2, 0}}}},
               {"components", {{{"type", "Panel"}}}}};
  auto bundle = BundleOf(tree);
  Journal().clear();
  Result<Ref<GameObject>> made = bundle->LoadTemplate("uigamestart")->Instantiate(&canvas.transform());
  ASSERT_TRUE(made) << made.error;
  EXPECT_EQ((*made)->transform().parent(), &canvas.transform());
  EXPECT_EQ((*made)->transform().localPosition(), Vector3(1, 2, 0));
  // The parent's 100 plus the local 1 gives 101 in x; the local position itself is not adjusted to
  // the parent.
  EXPECT_EQ((*made)->transform().position(), Vector3(101, 2, 0));
  EXPECT_TRUE((*made)->activeSelf());
  EXPECT_TRUE(Journal().empty()) << "under an inactive parent nothing wakes yet";
  // Activating the parent wakes the waiting instance, Awake first and OnEnable second.
  canvas.SetActive(true);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"t(Clone).Awake", "t(Clone).OnEnable"}));
}

TEST_F(TemplateTest, FloatsAreWrittenInTheirShortestForm) {
  GameObject& root = GameObject::Create("r");
  root.AddComponent<Panel>()->speed = 0.1f;
  Result<json> tree = TemplateWriter::Write(root);
  ASSERT_TRUE(tree) << tree.error;
  std::string text = tree->dump();
  // The comma is part of the check: 0.1f widened to double would print as 0.10000000149011612,
  // which also begins with 0.1 but has no comma there.
  EXPECT_NE(text.find("\"speed\":0.1,"), std::string::npos) << text;
  // nlohmann prints a double of value 1 as 1.0, so this asks for whole numbers to be written
  // without a decimal part.
  EXPECT_NE(text.find("\"localScale\":[1,1,1]"), std::string::npos) << text;
}

// The bad component sits on a child while the root carries a good Panel. Objects left over from a
// partly built tree would show in the scene counts, and a Panel woken too early would show in the
// Journal.
TEST_F(TemplateTest, FailedInstantiateLeavesNothingAndWakesNothing) {
  struct Case {
    const char* what;
    json components;
    const char* error;
  };
  // The error is matched as a part of the message, so some cases give the full text and others the
  // telling piece. In the case of the wrong type, the empty path does resolve, but to the root
  // object, and peer wants a Panel.
  std::vector<Case> cases = {
      {"unknown type", {{{"type", "Panel"}}, {{"type", "NoSuchType"}}},
       "Template: t/child: component type NoSuchType is not registered"},
      {"wrong kind", {{{"type", "Panel"}, {"fields", {{"count", "many"}}}}},
       "Template: t/child: field count of Panel: expected a 32-bit integer"},
      {"float for an int", {{{"type", "Panel"}, {"fields", {{"count", 1.5}}}}}, "expected a 32-bit integer"},
      {"vector too short", {{{"type", "Panel"}, {"fields", {{"size", {1}}}}}}, "field size of Panel: expected [x, y]"},
      {"dangling reference", {{{"type", "Panel"}, {"fields", {{"target", {{"ref", "Nope"}}}}}}},
       "\"Nope\" names nothing"},
      {"reference of the wrong type", {{{"type", "Panel"}, {"fields", {{"peer", {{"ref", ""}}}}}}},
       "\"\" is another kind of object"},
      {"record refused", {{{"type", "Panel"}, {"fields", {{"record", 3}}}}}, "field record of Panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json tree = {{"name", "t"},
                 {"components", {{{"type", "Panel"}}}},
                 {"children", {{{"name", "child"}, {"components", c.components}}}}};
    // Parsing accepts these trees. Component types, field values and references are judged when
    // the template is instantiated.
    Result<std::shared_ptr<Template>> tpl = Template::FromJson(tree, "t");
    ASSERT_TRUE(tpl) << tpl.error;
    size_t before = Scene::objectCount();
    size_t roots = Scene::roots().size();
    Journal().clear();
    Result<Ref<GameObject>> made = (*tpl)->Instantiate();
    EXPECT_FALSE(made);
    EXPECT_NE(made.error.find(c.error), std::string::npos) << made.error;
    EXPECT_EQ(Scene::objectCount(), before);
    EXPECT_EQ(Scene::roots().size(), roots);
    // gtest evaluates the streamed message just when the check fails, so front() is not called on
    // an empty Journal.
    EXPECT_TRUE(Journal().empty()) << Journal().front();
  }
}

TEST_F(TemplateTest, MalformedTreesAreRefusedWithWhere) {
  struct Case {
    // A view and not a C string, because one case has a NUL inside its text. The view does not own
    // the text, so the string for the deep case must outlive the list.
    std::string_view text;
    const char* error;
  };
  using namespace std::string_view_literals;
  // A tree 14,000 objects deep, which reading and instantiating would recurse through.
  std::string deep;
  for (int i = 0; i < 14000; ++i) deep += R"({"name": "n", "children": [)";
  deep += "{}";
  for (int i = 0; i < 14000; ++i) deep += "]}";
  // With the sv suffix the third text keeps its length past the NUL; as a C string it would end
  // after the first object and be valid JSON. The prefix in the errors is the path of the object
  // concerned, "a/b" for child b of a. A child that is no object has no name to show and appears
  // as "GameObject".
  std::vector<Case> cases = {
      {deep, "Template: t is not valid JSON (Json: nesting deeper than 512 levels)"},
      {"{", "Template: t is not valid JSON"},
      {"{\"name\": \"a\"}\0{\"name\": 5}"sv, "Template: t is not valid JSON"},
      {"[]", "Template: t: an object must be a JSON object"},
      {R"({"name": 5})", "Template: t: name must be a string"},
      {R"({"name": "a", "components": {}})", "Template: a: components must be an array"},
      {R"({"name": "a", "components": [{"fields": {}}]})", "Template: a: a component needs a type name"},
      {R"({"name": "a", "components": [{"type": "Transform"}]})", "the transform's fields go under"},
      {R"({"name": "a", "children": [{"name": "b", "active": 1}]})", "Template: a/b: active must be true or false"},
      {R"({"name": "a", "children": [3]})", "Template: a/GameObject: an object must be a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::shared_ptr<Template>> tpl = Template::Parse(c.text, "t");
    ASSERT_FALSE(tpl);
    EXPECT_NE(tpl.error.find(c.error), std::string::npos) << tpl.error;
  }
  // AddTemplate has no Result to return, so it reports a malformed tree by throwing.
  EXPECT_THROW(BundleWriter().AddTemplate("x", json::array()), std::invalid_argument);
}

TEST_F(TemplateTest, WriterRefusesWhatATemplateCannotHold) {
  GameObject& root = GameObject::Create("r");
  root.AddComponent<Unlisted>();
  Result<json> unlisted = TemplateWriter::Write(root);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error, "Template: r: component type Unlisted is not registered");
  // The same tree that gave an error Result above makes the bundle writer throw.
  EXPECT_THROW(BundleWriter().AddTemplate("r", root), std::invalid_argument);

  GameObject& other = GameObject::Create("o");
  GameObject& slashed = GameObject::Create("a/b");
  slashed.transform().SetParent(&other.transform(), false);
  // "/" separates the steps of a reference path, so an object with a slash in its name cannot be
  // referred to. The error names the field that holds the reference.
  other.AddComponent<Panel>()->target = &slashed;
  Result<json> unnamed = TemplateWriter::Write(other);
  ASSERT_FALSE(unnamed);
  EXPECT_NE(unnamed.error.find("field target of Panel"), std::string::npos) << unnamed.error;

  // A name holding "#" can still be named.
  GameObject& third = GameObject::Create("h");
  GameObject& hashed = GameObject::Create("No#1");
  hashed.transform().SetParent(&third.transform(), false);
  third.AddComponent<Panel>()->target = &hashed;
  Result<json> tree = TemplateWriter::Write(third);
  ASSERT_TRUE(tree) << tree.error;
  // Goes from JSON straight to a template, without a bundle, to show that the written reference
  // resolves again.
  Result<Ref<GameObject>> made = (*Template::FromJson(*tree, "h"))->Instantiate();
  ASSERT_TRUE(made) << made.error;
  EXPECT_EQ((*made)->GetComponent<Panel>()->target.Get(), &Child(**made, 0));
}

// Unload(false) lets go of the contents but leaves the instance and the loaded template working.
TEST_F(TemplateTest, UnloadKeepingObjectsLeavesInstancesAndTemplatesUsable) {
  auto bundle = BundleOf(json{{"name", "t"}, {"components", {{{"type", "Panel"}}}}});
  std::shared_ptr<Template> tpl = bundle->LoadTemplate("uigamestart");
  Ref<GameObject> instance = *tpl->Instantiate();
  EXPECT_EQ(bundle->liveInstances(), 1u);
  bundle->Unload(false);
  EXPECT_TRUE(instance);
  EXPECT_TRUE(bundle->destroyed());
  EXPECT_FALSE(bundle->Contains("uigamestart"));
  EXPECT_TRUE(bundle->AllAssetNames().empty());
  EXPECT_EQ(bundle->LoadTemplate("uigamestart"), nullptr);
  // The instance still exists; the bundle has merely stopped counting it, which is why the later
  // Unload(true) leaves it alone.
  EXPECT_EQ(bundle->liveInstances(), 0u);
  Result<Ref<GameObject>> again = tpl->Instantiate();
  EXPECT_TRUE(again) << "a loaded template outlives its bundle: " << again.error;
  bundle->Unload(true);  // a second unload does nothing
  EXPECT_TRUE(instance);
  EXPECT_TRUE(*again);
}

TEST_F(TemplateTest, UnloadWithObjectsDestroysInstancesAndRetiresTemplates) {
  auto bundle = BundleOf(json{{"name", "t"}, {"components", {{{"type", "Panel"}}}}});
  std::shared_ptr<Template> tpl = bundle->LoadTemplate("uigamestart");
  Ref<GameObject> a = *tpl->Instantiate();
  Ref<GameObject> b = *tpl->Instantiate();
  GameObject& unrelated = GameObject::Create("unrelated");
  // Destroyed ahead of the unload, which lowers the count from 2 to 1 and leaves one instance for
  // Unload(true) to destroy.
  Scene::DestroyImmediate(*a);
  EXPECT_EQ(bundle->liveInstances(), 1u);
  // Drops the OnDestroy line just written for the first instance, so the single line expected
  // below belongs to the second.
  Journal().clear();
  bundle->Unload(true);
  EXPECT_FALSE(b);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"t(Clone).OnDestroy"}));
  EXPECT_FALSE(unrelated.destroyed());
  EXPECT_TRUE(tpl->destroyed());
  Result<Ref<GameObject>> after = tpl->Instantiate();
  EXPECT_FALSE(after);
  // The message uses the name the template has in the bundle, not "t", the name of its root
  // object.
  EXPECT_EQ(after.error, "Template: uigamestart is unloaded");
}

}  // namespace
