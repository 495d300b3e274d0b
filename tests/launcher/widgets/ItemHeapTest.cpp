/*
 * Checks the two operations of ItemHeap on the direct children of its object: RefreshItem places
 * them in even steps by child index, and ClearChild destroys them before it returns. Children come
 * from AddChild, and the order of those calls sets their index. Results are read straight after
 * each call, without waiting for a frame.
 */
#include "launcher/widgets/ItemHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/Transform.h"
#include "support/EngineFixture.h"

namespace {

using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector3;
using EngineTest::Journal;

// Journals its object's destruction.
class DestroyProbe : public Engine::Behaviour {
 protected:
  // Entries are added in the order of destruction, which the test compares with the child order.
  void OnDestroy() override { Journal().push_back("destroyed " + gameObject().name()); }
};

class ItemHeapTest : public EngineTest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    heap = GameObject::Create("heap").AddComponent<ItemHeap>();
  }
  // Each new child goes behind the earlier ones, so the first call gives index 0.
  Transform& AddChild(const std::string& name) {
    Transform& child = GameObject::Create(name).transform();
    child.SetParent(&heap->transform(), false);
    return child;
  }

  ItemHeap* heap = nullptr;
};

TEST_F(ItemHeapTest, RefreshItemStepsEachChildFromTheOrigin) {
  EXPECT_EQ(heap->xDistance, 0);
  EXPECT_EQ(heap->yDistance, 0);
  std::vector<Transform*> children;
  for (int i = 0; i < 4; ++i) children.push_back(&AddChild("item" + std::to_string(i)));
  // The children are disturbed first: the positions must be overwritten, while the rotation and
  // scale must survive.
  children[1]->localPosition({5, 5, 7});  // depth 7 is reset
  children[2]->localEulerAngles({0, 0, 90});
  children[2]->localScale({2, 3, 1});
  const auto rotation = children[2]->localRotation();

  heap->RefreshItem();  // default steps: everything at the origin
  for (Transform* child : children) EXPECT_EQ(child->localPosition(), Vector3(0, 0, 0));

  heap->xDistance = 30;
  heap->yDistance = -5;
  heap->RefreshItem();
  // Child i belongs at i × (30, -5, 0), so child 3 is at (90, -15, 0).
  const Vector3 expected[] = {{0, 0, 0}, {30, -5, 0}, {60, -10, 0}, {90, -15, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(children[i]->localPosition(), expected[i]) << "child " << i;
  // Only the position changes, and the child order is kept.
  EXPECT_EQ(children[2]->localRotation(), rotation);
  EXPECT_EQ(children[2]->localScale(), Vector3(2, 3, 1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(heap->transform().GetChild(i), children[i]);
  // Grandchildren are not part of the heap.
  Transform& grandchild = GameObject::Create("grandchild").transform();
  grandchild.SetParent(children[3], false);
  grandchild.localPosition({1, 2, 3});
  heap->RefreshItem();
  EXPECT_EQ(grandchild.localPosition(), Vector3(1, 2, 3));
}

TEST_F(ItemHeapTest, ClearChildDestroysEveryChildAtOnce) {
  std::vector<Ref<GameObject>> children;
  for (const char* name : {"a", "b", "c"}) {
    Transform& child = AddChild(name);
    child.gameObject().AddComponent<DestroyProbe>();
    // References instead of plain pointers, since they can still be tested after the object is
    // gone.
    children.emplace_back(&child.gameObject());
  }
  Transform& grandchild = GameObject::Create("a.1").transform();
  // The grandchild carries no probe, so the journal holds entries for the three children only.
  grandchild.SetParent(&children[0]->transform(), false);
  Ref<GameObject> grandchildRef(&grandchild.gameObject());

  heap->ClearChild();
  // Gone before the call returns, not at the end of the frame.
  EXPECT_EQ(heap->transform().childCount(), 0);
  for (const Ref<GameObject>& child : children) EXPECT_FALSE(child) << "a child outlived ClearChild";
  EXPECT_FALSE(grandchildRef);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"destroyed a", "destroyed b", "destroyed c"}));
  EXPECT_TRUE(heap->isActiveAndEnabled());  // the heap itself stays
}

TEST_F(ItemHeapTest, WithoutChildrenBothDoNothing) {
  // A place away from the origin, so that a heap which moved itself along with its children would
  // be caught.
  heap->transform().localPosition({4, 5, 6});
  heap->xDistance = 10;
  heap->RefreshItem();
  heap->ClearChild();
  EXPECT_EQ(heap->transform().childCount(), 0);
  EXPECT_EQ(heap->transform().localPosition(), Vector3(4, 5, 6));
  // A frame after the empty calls must run through as well.
  Engine::Application::Step(0.016);
}

}  // namespace
