/*
 * Clones object trees with Instantiate and checks what the copy holds and when it wakes. Linked
 * lists its fields through a visitor, covering plain values, references and a list of references,
 * and its Awake writes to the shared journal. The tests build a template, clear the journal of the
 * template's own entries, clone it, then compare both trees. References to objects inside the
 * template must point into the copy, and those to objects outside must stay as they are.
 */
#include <gtest/gtest.h>

#include "engine/core/Fields.h"
#include "support/EngineFixture.h"

using namespace Engine;
using EngineTest::Journal;

namespace {

class Linked : public Script {
 public:
  int32_t count = 0;
  std::string label;
  std::vector<std::string> words;
  Ref<GameObject> target;
  Ref<Linked> peer;
  std::vector<Ref<GameObject>> items;
  bool awokeWithCount = false;
  void Awake() override {
    // The template's Awake runs inside AddComponent, while count is still 0, so its flag stays
    // false. The flag is not listed in Fields either, so true on a clone can come only from its
    // own Awake running after count was set to 7.
    awokeWithCount = count == 7;
    Journal().push_back(gameObject().name() + ".Awake");
  }
  void Fields(FieldVisitor& v) override {
    v.Field("count", count);
    v.Field("label", label);
    v.Field("words", words);
    v.Field("target", target);
    v.Field("peer", peer);
    v.Field("items", items);
  }
};
ORVANE_REGISTER_COMPONENT(Linked);

class Unregistered : public Script {};

class InstantiateTest : public EngineTest::EngineFixture {};

TEST_F(InstantiateTest, CopiesFieldsAndRemapsReferencesInsideTheTree) {
  GameObject& outside = GameObject::Create("outside");
  GameObject& root = GameObject::Create("tpl");
  GameObject& child = GameObject::Create("child");
  child.transform().SetParent(&root.transform());
  child.transform().localPosition({1, 2, 3});
  auto* a = root.AddComponent<Linked>();
  auto* b = child.AddComponent<Linked>();
  a->count = 7;
  a->label = "x";
  a->words = {"p", "q"};
  a->target = &child;  // inside: remapped
  a->peer = b;         // inside: remapped
  // One list mixes both cases, so each element has to be remapped on its own.
  a->items = {&child, &outside};
  b->target = &outside;  // outside: kept
  Journal().clear();

  GameObject& copy = Instantiate(root);
  EXPECT_EQ(copy.name(), "tpl(Clone)");
  ASSERT_EQ(copy.transform().childCount(), 1);
  GameObject& copyChild = copy.transform().GetChild(0)->gameObject();
  EXPECT_EQ(copyChild.name(), "child");
  EXPECT_EQ(copyChild.transform().localPosition(), Vector3(1, 2, 3));
  auto* ca = copy.GetComponent<Linked>();
  auto* cb = copyChild.GetComponent<Linked>();
  ASSERT_TRUE(ca && cb);
  EXPECT_NE(ca, a);
  EXPECT_EQ(ca->count, 7);
  EXPECT_EQ(ca->label, "x");
  EXPECT_EQ(ca->words, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(ca->target.Get(), &copyChild);
  EXPECT_EQ(ca->peer.Get(), cb);
  ASSERT_EQ(ca->items.size(), 2u);
  EXPECT_EQ(ca->items[0].Get(), &copyChild);
  EXPECT_EQ(ca->items[1].Get(), &outside);
  EXPECT_EQ(cb->target.Get(), &outside);
  EXPECT_TRUE(ca->awokeWithCount) << "Awake runs after the fields are set";
  EXPECT_EQ(Journal(), (std::vector<std::string>{"tpl(Clone).Awake", "child.Awake"}));
  EXPECT_EQ(a->target.Get(), &child) << "the original is untouched";
}

TEST_F(InstantiateTest, InactiveOriginalGivesInactiveCopyThatDoesNotWake) {
  GameObject& root = GameObject::Create("tpl");
  root.AddComponent<Linked>();
  root.SetActive(false);
  Journal().clear();
  GameObject& copy = Instantiate(root);
  EXPECT_FALSE(copy.activeSelf());
  EXPECT_TRUE(Journal().empty());
  copy.SetActive(true);
  EXPECT_EQ(Journal(), std::vector<std::string>{"tpl(Clone).Awake"});
}

TEST_F(InstantiateTest, UnregisteredTypeFailsAndLeavesNothing) {
  GameObject& root = GameObject::Create("tpl");
  root.AddComponent<Unregistered>();
  size_t before = Scene::objectCount();
  // The clone's object may already exist when the component type turns out to be unregistered, so
  // a failed call has to remove it before the exception leaves.
  EXPECT_THROW(Instantiate(root), std::runtime_error);
  EXPECT_EQ(Scene::objectCount(), before);
}

TEST_F(InstantiateTest, ComponentFormReturnsTheCopysComponentUnderParent) {
  GameObject& parent = GameObject::Create("parent");
  parent.transform().localPosition({100, 0, 0});
  GameObject& root = GameObject::Create("tpl");
  root.transform().localPosition({1, 0, 0});
  auto* a = root.AddComponent<Linked>();
  Linked& c = Instantiate(*a, &parent.transform());
  EXPECT_EQ(c.gameObject().transform().parent(), &parent.transform());
  // The local position is copied, not the world position. Keeping the world position under a
  // parent at x = 100 would give a local x of -99 instead of 1.
  EXPECT_EQ(c.gameObject().transform().localPosition(), Vector3(1, 0, 0));
}

}  // namespace
