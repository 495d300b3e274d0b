/*
 * Checks how a tree of transforms turns local values into world placement and back, and how parent
 * links, sibling order and rectangle sizes react to changes. The tests create game objects, link
 * their transforms with SetParent and read the result back, comparing computed vectors within a
 * small tolerance and tree links by address. The longest test repeats random edits on a plain
 * vector and compares it with the real children after each step.
 */
#include <gtest/gtest.h>

#include "engine/core/RectTransform.h"
#include "support/EngineFixture.h"

using namespace Engine;

namespace {

class TransformTest : public EngineTest::EngineFixture {};

void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(TransformTest, WorldPlacementComposesParents) {
  Transform& p = GameObject::Create("p").transform();
  Transform& c = GameObject::Create("c").transform();
  p.localPosition({10, 0, 0});
  p.localRotation(Quaternion::AngleAxis(90, Vector3::forward()));
  p.localScale({2, 2, 2});
  c.SetParent(&p, false);
  c.localPosition({1, 0, 0});
  // The child's offset is scaled, rotated and then translated: (1,0,0) doubles to (2,0,0), turns
  // 90 degrees about z to (0,2,0) and moves by (10,0,0) to (10,2,0).
  ExpectNear(c.position(), {10, 2, 0});
  c.position({0, 0, 0});
  ExpectNear(c.position(), {0, 0, 0});
  // Setting the world position runs the steps backwards: (0,0,0) less (10,0,0) is (-10,0,0),
  // turned back it is (0,10,0), and halved (0,5,0).
  ExpectNear(c.localPosition(), {0, 5, 0});
  ExpectNear(p.InverseTransformPoint(p.TransformPoint({3, 4, 5})), {3, 4, 5});
}

TEST_F(TransformTest, SetParentKeepsWorldPlacementOrLocalValues) {
  Transform& p = GameObject::Create("p").transform();
  p.localPosition({5, 5, 0});
  p.localScale({2, 2, 2});
  Transform& a = GameObject::Create("a").transform();
  a.localPosition({1, 1, 0});
  // With true the world placement stays, so the local values must change: x and y become (1-5)/2 =
  // -2, and a local scale of 0.5 cancels the parent's 2.
  a.SetParent(&p, true);
  ExpectNear(a.position(), {1, 1, 0});
  ExpectNear(a.lossyScale(), {1, 1, 1});
  Transform& b = GameObject::Create("b").transform();
  b.localPosition({1, 1, 0});
  b.SetParent(&p, false);
  ExpectNear(b.localPosition(), {1, 1, 0});
  ExpectNear(b.position(), {7, 7, 0});
  EXPECT_EQ(Scene::roots().size(), 1u);
  b.SetParent(nullptr);
  EXPECT_EQ(Scene::roots().size(), 2u);
  ExpectNear(b.position(), {7, 7, 0});
}

TEST_F(TransformTest, RefusesParentInsideOwnSubtree) {
  Transform& p = GameObject::Create("p").transform();
  Transform& c = GameObject::Create("c").transform();
  c.SetParent(&p);
  // This link would close a loop, and a walk up the parents would never end. The call is refused
  // without an exception and both old links stay.
  p.SetParent(&c);
  EXPECT_EQ(p.parent(), nullptr);
  EXPECT_EQ(c.parent(), &p);
}

TEST_F(TransformTest, SiblingsAndFindByPath) {
  Transform& root = GameObject::Create("root").transform();
  Transform& a = GameObject::Create("a").transform();
  Transform& b = GameObject::Create("b").transform();
  Transform& deep = GameObject::Create("deep").transform();
  a.SetParent(&root);
  b.SetParent(&root);
  deep.SetParent(&b);
  EXPECT_EQ(root.childCount(), 2);
  EXPECT_EQ(b.GetSiblingIndex(), 1);
  b.SetAsFirstSibling();
  EXPECT_EQ(root.GetChild(0), &b);
  EXPECT_EQ(a.GetSiblingIndex(), 1);
  EXPECT_THROW(root.GetChild(2), std::out_of_range);
  EXPECT_EQ(root.Find("b/deep"), &deep);
  deep.gameObject().SetActive(false);
  EXPECT_EQ(root.Find("b/deep"), &deep) << "Find sees inactive children";
  EXPECT_EQ(root.Find("b/none"), nullptr);
  EXPECT_EQ(&deep.root(), &root);
}

// Children taken out and put back at every place (first, last, either side of the middle), by
// moving, reparenting and destroying, keep the order a plain list of them has.
TEST_F(TransformTest, SiblingOrderFollowsAPlainListThroughEveryKindOfChange) {
  Transform& parent = GameObject::Create("parent").transform();
  Transform& other = GameObject::Create("other").transform();
  std::vector<Transform*> model;
  auto make = [&] {
    Transform& t = GameObject::Create("c" + std::to_string(model.size())).transform();
    t.SetParent(&parent, false);
    model.push_back(&t);
  };
  auto expectSame = [&](const std::string& after) {
    // A failed ASSERT leaves just this lambda, so the step loop looks at HasFailure() itself.
    // Checking the count first keeps the GetChild calls below within range.
    ASSERT_EQ(parent.childCount(), static_cast<int>(model.size())) << after;
    std::vector<Transform*> listed(parent.children().begin(), parent.children().end());
    EXPECT_EQ(listed, model) << after;
    for (size_t i = 0; i < model.size(); ++i) {
      EXPECT_EQ(parent.GetChild(static_cast<int>(i)), model[i]) << after;
      EXPECT_EQ(model[i]->GetSiblingIndex(), static_cast<int>(i)) << after;
    }
  };
  for (int i = 0; i < 12; ++i) make();
  uint32_t seed = 12345;
  auto next = [&seed](size_t below) {
    // The fixed seed makes a failing step repeatable. The product wraps modulo 2^32, and the low 8
    // bits are dropped because they repeat with short periods in such a generator.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<size_t>((seed >> 8) % below);
  };
  for (int step = 0; step < 400; ++step) {
    const size_t n = model.size();
    const size_t pick = n ? next(n) : 0;
    // Below four children a step can only add one, so the other cases always have a child to pick.
    switch (n < 4 ? 0 : next(5)) {
      case 0:
        make();
        break;
      case 1: {  // to any place
        const size_t to = next(n);
        Transform* t = model[pick];
        t->SetSiblingIndex(static_cast<int>(to));
        // The target index counts in the list without the moved child, hence erase before insert:
        // moving index 1 to 3 in a,b,c,d,e gives a,c,d,b,e.
        model.erase(model.begin() + static_cast<ptrdiff_t>(pick));
        model.insert(model.begin() + static_cast<ptrdiff_t>(to), t);
        break;
      }
      case 2:  // to another parent and back: it goes last
        model[pick]->SetParent(&other, false);
        model[pick]->SetParent(&parent, false);
        model.push_back(model[pick]);
        // Appending first keeps pick valid, since nothing before the end has shifted yet.
        model.erase(model.begin() + static_cast<ptrdiff_t>(pick));
        break;
      case 3: {  // the first, the last or any one destroyed
        const size_t at = step % 3 == 0 ? 0 : step % 3 == 1 ? n - 1 : pick;
        DestroyImmediate(model[at]->gameObject());
        model.erase(model.begin() + static_cast<ptrdiff_t>(at));
        break;
      }
      case 4:  // first or last sibling
        if (step % 2) model[pick]->SetAsFirstSibling();
        else model[pick]->SetAsLastSibling();
        {
          Transform* t = model[pick];
          model.erase(model.begin() + static_cast<ptrdiff_t>(pick));
          if (step % 2) model.insert(model.begin(), t);
          else model.push_back(t);
        }
        break;
    }
    expectSame("step " + std::to_string(step));
    if (HasFailure()) return;
  }
  // Cleared from the front in one frame, then from the back: none left, the parent stays.
  for (int i = 0; i < 6; ++i) make();
  // The model holds raw pointers, so it is emptied after the step without being followed again.
  for (Transform* t : model) Destroy(t->gameObject());
  Application::Step(0.01);
  model.clear();
  expectSame("cleared from the front");
  for (int i = 0; i < 6; ++i) make();
  for (auto it = model.rbegin(); it != model.rend(); ++it) Destroy((*it)->gameObject());
  Application::Step(0.01);
  model.clear();
  expectSame("cleared from the back");
}

TEST_F(TransformTest, RotateInLocalAndWorldSpaceAndLookAt) {
  Transform& p = GameObject::Create("p").transform();
  p.localRotation(Quaternion::AngleAxis(90, Vector3::up()));
  Transform& c = GameObject::Create("c").transform();
  c.SetParent(&p, false);
  c.Rotate(Vector3::right(), 90, Space::Self);
  // A quarter turn about x takes forward (0,0,1) to (0,-1,0) in the parent's space; the parent's
  // rotation then carries it to world space.
  ExpectNear(c.forward(), p.rotation() * Vector3(0, -1, 0));
  Transform& w = GameObject::Create("w").transform();
  w.Rotate(Vector3::forward(), 90, Space::World);
  ExpectNear(w.right(), {0, 1, 0});
  Transform& l = GameObject::Create("l").transform();
  l.LookAt(Vector3{0, 0, -5});
  ExpectNear(l.forward(), {0, 0, -1});
  l.LookAt(Vector3{3, 0, 0});
  ExpectNear(l.forward(), {1, 0, 0});
  // Several angle triples can describe one rotation, so the direction they produce is compared and
  // not the angles.
  ExpectNear(Quaternion::Euler(l.eulerAngles()) * Vector3::forward(), {1, 0, 0});
}

TEST_F(TransformTest, RectTransformFollowsParentRectangle) {
  GameObject& canvas = GameObject::Create("canvas", GameObject::Kind::UI);
  // static_cast checks nothing at run time: it relies on an object of kind UI having a
  // RectTransform.
  auto& cr = static_cast<RectTransform&>(canvas.transform());
  cr.sizeDelta({1080, 1920});
  GameObject& panel = GameObject::Create("panel", GameObject::Kind::UI);
  auto& r = static_cast<RectTransform&>(panel.transform());
  r.SetParent(&cr, false);
  // Stretched over the parent: anchors (0,0)-(1,1), zero offsets.
  r.anchorMin({0, 0});
  r.anchorMax({1, 1});
  r.anchoredPosition({0, 0});
  r.offsetMax({0, 0});
  r.offsetMin({0, 0});
  EXPECT_EQ(r.rect().size(), Vector2(1080, 1920));
  EXPECT_EQ(r.sizeDelta(), Vector2(0, 0));
  cr.sizeDelta({720, 1280});
  EXPECT_EQ(r.rect().size(), Vector2(720, 1280)) << "size follows the parent";
  // Inset by 10 on each side.
  r.offsetMin({10, 10});
  r.offsetMax({-10, -10});
  // The size is the parent's span between the anchors plus offsetMax minus offsetMin: 720 - 10 -
  // 10 = 700 and 1280 - 20 = 1260.
  EXPECT_EQ(r.rect().size(), Vector2(700, 1260));
  EXPECT_EQ(r.anchoredPosition(), Vector2(0, 0));
  // Fixed-size child anchored at the parent's lower-left corner.
  GameObject& icon = GameObject::Create("icon", GameObject::Kind::UI);
  auto& ir = static_cast<RectTransform&>(icon.transform());
  ir.SetParent(&cr, false);
  ir.anchorMin({0, 0});
  ir.anchorMax({0, 0});
  ir.SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 50);
  ir.anchoredPosition({25, 25});
  EXPECT_EQ(ir.rect().width, 50.0f);
  // localPosition counts from the centre of the 720 by 1280 parent, whose lower-left corner is
  // (-360,-640), while anchoredPosition counts from the anchor in that corner. So 25 from the
  // anchor is -335 in x and -615 in y.
  EXPECT_NEAR(ir.localPosition().x, -360 + 25, 1e-3f);
  EXPECT_NEAR(ir.localPosition().y, -640 + 25, 1e-3f);
  // The other direction: placing the icon at the parent's centre must update anchoredPosition to
  // half the parent's size.
  ir.localPosition({0, 0, 0});
  EXPECT_EQ(ir.anchoredPosition(), Vector2(360, 640));
}

}  // namespace
