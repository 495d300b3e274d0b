/*
 * Drives the event system with simulated pointer frames and checks which object receives which
 * event, and in what order, through a shared journal of strings. The first half covers presses,
 * clicks, drags, drawing order and delivery to ancestors, each test setting the pointer and
 * buttons and then stepping the application. The second half is about the hit test that keeps its
 * data between calls: it changes the scene between two raycasts and compares the answer with
 * PlainRaycast, which walks the whole scene anew. There the kept hit test has to be asked first,
 * since its call refreshes the root canvases that the plain one reads.
 */
#include "engine/ui/EventSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Fields.h"

#include "engine/platform/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/SoftwareRenderer.h"
#include "UiFixture.h"

using namespace Engine;
using EngineTest::Journal;
using UiTest::MakeUi;
using UiTest::PlaceAt;

namespace {

// The %g format drops trailing zeros, so (25, 10) reads "(25,10)"; the expected journal entries
// are written in that form.
std::string At(Vector2 v) {
  char text[48];
  std::snprintf(text, sizeof text, "(%g,%g)", v.x, v.y);
  return text;
}

// Takes every receiver role and journals "<object>.<event>"; drag events add their position.
class AllEvents : public Behaviour,
                  public IPointerDownHandler,
                  public IPointerUpHandler,
                  public IPointerClickHandler,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IEndDragHandler {
 public:
  // Copies taken at each call, so the fields of an early event can still be checked after later
  // frames. With one such object in the scene, seen[i] belongs to the journal's entry i, as long
  // as both were cleared together.
  std::vector<PointerEventData> seen;
  void OnPointerDown(PointerEventData& e) override { Note("down", e); }
  void OnPointerUp(PointerEventData& e) override { Note("up", e); }
  void OnPointerClick(PointerEventData& e) override { Note("click", e); }
  void OnBeginDrag(PointerEventData& e) override { Note("beginDrag" + At(e.position), e); }
  void OnDrag(PointerEventData& e) override { Note("drag" + At(e.position), e); }
  void OnEndDrag(PointerEventData& e) override { Note("endDrag" + At(e.position), e); }

 private:
  void Note(const std::string& what, const PointerEventData& e) {
    Journal().push_back(gameObject().name() + "." + what);
    seen.push_back(e);
  }
};

// Takes a single role, so a test can see that down and up pass this object by on their way to an
// ancestor while the click stops here.
class ClickOnly : public Behaviour, public IPointerClickHandler {
 public:
  void OnPointerClick(PointerEventData&) override { Journal().push_back(gameObject().name() + ".click"); }
};

class DownOnly : public Behaviour, public IPointerDownHandler {
 public:
  void OnPointerDown(PointerEventData&) override { Journal().push_back(gameObject().name() + ".down"); }
};

class EventSystemTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(200, 100);
    // Made before any other event system, which keeps it the current one while it is enabled.
    events = GameObject::Create("events").AddComponent<EventSystem>();
    canvas = &MakeCanvas("canvas", 0);
  }
  // Makes a root object, so its canvas is a root canvas and its order is weighed against the other
  // roots.
  RectTransform& MakeCanvas(const char* name, int order) {
    RectTransform& rt = MakeUi(name);
    rt.gameObject().AddComponent<Canvas>()->sortingOrder = order;
    return rt;
  }
  // An image at (x, y) of size (w, h) in screen pixels (canvas scale 1).
  static RectTransform& ImageAt(RectTransform& parent, const char* name, Rect r, Color color = Color::white()) {
    RectTransform& rt = MakeUi(name, &parent);
    PlaceAt(rt, {r.x, r.y}, {r.width, r.height});
    rt.gameObject().AddComponent<Image>()->color = color;
    return rt;
  }
  // Plays one frame: the pointer is placed and a button may change before the step, so both are
  // seen together. With the default of -1 no button is touched, and one held earlier stays held,
  // which is how a drag goes on.
  static void Frame(Vector2 pointer, int button = -1, bool down = false) {
    Input::SetPointer({pointer.x, pointer.y});
    if (button >= 0) Input::SetButton(button, down);
    Application::Step(0.016);
  }
  // A press and a release in two frames at one point, so a double click is two calls and lies
  // 0.032 s between presses.
  static void Click(Vector2 at) {
    Frame(at, 0, true);
    Frame(at, 0, false);
  }

  EventSystem* events = nullptr;
  RectTransform* canvas = nullptr;
};

// Follows one press through to its release. The drag starts with beginDrag and drag in the same
// frame, at the same position, and the release brings up before endDrag and no click.
TEST_F(EventSystemTest, PressDragReleaseSequence) {
  auto* item = ImageAt(*canvas, "item", {0, 0, 100, 100}).gameObject().AddComponent<AllEvents>();
  Frame({10, 10}, 0, true);
  Frame({15, 10});  // 5 px: below the threshold
  Frame({25, 10});  // 15 px: the drag begins here
  Frame({30, 12});
  Frame({150, 50}, 0, false);  // moved out of the item and released in one frame
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.down", "item.beginDrag(25,10)", "item.drag(25,10)",
                                                 "item.drag(30,12)", "item.drag(150,50)", "item.up",
                                                 "item.endDrag(150,50)"}));
  // Stops here if the count is off, as the checks below index up to 6.
  ASSERT_EQ(item->seen.size(), 7u);
  const PointerEventData& begin = item->seen[1];
  EXPECT_EQ(begin.pressPosition, Vector2(10, 10));
  // The delta is the step since the last frame, 25 - 15 = 10, and not the 15 pixels since the
  // press.
  EXPECT_EQ(begin.delta, Vector2(10, 0));
  EXPECT_TRUE(begin.dragging);
  EXPECT_FALSE(begin.eligibleForClick);
  EXPECT_EQ(begin.pointerDrag.Get(), &item->gameObject());
  EXPECT_EQ(begin.pointerPress.Get(), &item->gameObject());
  EXPECT_EQ(begin.button, PointerEventData::InputButton::Left);
  EXPECT_EQ(begin.pointerId, -1);
  // From (25, 10) to (30, 12) in one frame.
  EXPECT_EQ(item->seen[3].delta, Vector2(5, 2));
  EXPECT_EQ(item->seen[6].pointerCurrentRaycast.Get(), nullptr);  // released over nothing
}

TEST_F(EventSystemTest, ClickIsPressAndReleaseOnTheSameObjectWithoutDrag) {
  ImageAt(*canvas, "item", {0, 0, 100, 100}).gameObject().AddComponent<AllEvents>();
  Click({20, 20});
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.down", "item.up", "item.click"}));
  Journal().clear();
  // Pressed and released between two frames: the same three events in one frame.
  Input::SetPointer({30, 30});
  // Both changes come before the one step, after which the button is up again. Looking only at its
  // state in that frame would miss the click, so the press and the release must each be
  // remembered.
  Input::SetButton(0, true);
  Input::SetButton(0, false);
  Application::Step(0.016);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.down", "item.up", "item.click"}));
}

TEST_F(EventSystemTest, UpGoesToThePressedObjectWhenReleasedElsewhere) {
  ImageAt(*canvas, "a", {0, 0, 50, 50}).gameObject().AddComponent<AllEvents>();
  ImageAt(*canvas, "b", {60, 0, 50, 50}).gameObject().AddComponent<AllEvents>();
  // The pointer goes 35 pixels, from 45 to 80. With the threshold out of the way, the missing
  // click can come only from the release over another object.
  events->dragThreshold = 1000;  // no drag begins
  Frame({45, 10}, 0, true);
  Frame({80, 10}, 0, false);  // over b: up to a, and a click for neither
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.down", "a.up"}));
  Journal().clear();
  // The roles on separate components of one object; released over nothing.
  struct UpOnly : Behaviour, IPointerUpHandler {
    void OnPointerUp(PointerEventData&) override { Journal().push_back(gameObject().name() + ".up"); }
  };
  RectTransform& c = ImageAt(*canvas, "c", {0, 60, 50, 30});
  // Three components share the press between them, so up has to find its receiver by the object
  // that was pressed and not by the component that took down.
  c.gameObject().AddComponent<DownOnly>();
  c.gameObject().AddComponent<UpOnly>();
  c.gameObject().AddComponent<ClickOnly>();
  Frame({10, 70}, 0, true);
  Frame({150, 10}, 0, false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"c.down", "c.up"}));
}

TEST_F(EventSystemTest, TopMostInDrawingOrderGetsTheClick) {
  struct Case {
    const char* name;
    int firstOrder, secondOrder;  // sorting orders of two canvases, made in this order
    const char* expected;
  };
  const Case cases[] = {
      {"later canvas of equal order on top", 0, 0, "second"},
      {"higher order on top though made first", 5, 0, "first"},
      {"higher order on top when made later", -1, 2, "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts over with its own two canvases. The event system is made again here, but
    // `canvas` is not, so this test must not use it after the reset.
    Application::Reset();
    events = GameObject::Create("events").AddComponent<EventSystem>();
    RectTransform& first = MakeCanvas("firstCanvas", c.firstOrder);
    RectTransform& second = MakeCanvas("secondCanvas", c.secondOrder);
    ImageAt(first, "first", {0, 0, 60, 60}, Color{1, 0, 0, 1}).gameObject().AddComponent<ClickOnly>();
    ImageAt(second, "second", {30, 30, 60, 60}, Color{0, 1, 0, 1}).gameObject().AddComponent<ClickOnly>();
    Journal().clear();
    // The images overlap from (30, 30) to (60, 60), so the point lies in both and only the order
    // decides.
    Click({40, 40});
    EXPECT_EQ(Journal(), (std::vector<std::string>{std::string(c.expected) + ".click"}));
    // The renderer shows the same one on top there (frame row 100 - 40 - 1 from the top).
    SoftwareRenderer renderer;
    renderer.Render();
    const Color32 pixel = renderer.Capture()->GetPixel32(40, 59);
    // The first image is pure red and the second pure green, so a full green channel means that
    // the second was drawn on top. This ties the hit test's order to the renderer's.
    EXPECT_EQ(pixel.g == 255, std::string(c.expected) == "second");
  }
}

TEST_F(EventSystemTest, WithinACanvasLaterSiblingsChildrenAndOverridingCanvasesAreOnTop) {
  ImageAt(*canvas, "back", {0, 0, 100, 100}).gameObject().AddComponent<ClickOnly>();
  RectTransform& front = ImageAt(*canvas, "front", {0, 0, 50, 50});
  front.gameObject().AddComponent<ClickOnly>();
  ImageAt(front, "child", {0, 0, 20, 20}).gameObject().AddComponent<ClickOnly>();
  // A nested canvas that overrides sorting draws after the root canvas's order 0.
  RectTransform& nested = ImageAt(*canvas, "nested", {0, 0, 0, 0});
  // ImageAt gives the nested object an image too; it is taken out of the hit test so that only the
  // popup can answer for this canvas.
  nested.gameObject().GetComponent<Image>()->raycastTarget = false;
  auto* nestedCanvas = nested.gameObject().AddComponent<Canvas>();
  nestedCanvas->overrideSorting = true;
  nestedCanvas->sortingOrder = 1;
  ImageAt(nested, "popup", {80, 80, 10, 10}).gameObject().AddComponent<ClickOnly>();
  // A skeletal graphic draws after the images of its canvas though it comes first in the tree.
  RectTransform& skeleton = MakeUi("skeleton", canvas);
  // As first sibling the skeleton would lose to "back" by hierarchy order alone; winning at (65,
  // 5) shows that skeletal graphics are ranked over images before siblings are compared.
  skeleton.SetSiblingIndex(0);
  PlaceAt(skeleton, {60, 0}, {10, 10});
  skeleton.gameObject().AddComponent<SkeletonGraphic>();
  skeleton.gameObject().AddComponent<ClickOnly>();

  // The points peel the stack apart: (10, 10) lies in back, front and child, (30, 30) in back and
  // front, (70, 70) in back alone. (85, 85) and (65, 5) each add one special graphic over back,
  // and (150, 50) is outside them all.
  for (auto [point, expected] : std::vector<std::pair<Vector2, std::string>>{
           {{10, 10}, "child"}, {{30, 30}, "front"}, {{70, 70}, "back"}, {{85, 85}, "popup"},
           {{65, 5}, "skeleton"}, {{150, 50}, ""}}) {
    Journal().clear();
    Click(point);
    EXPECT_EQ(Journal(), expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected + ".click"})
        << At(point);
  }
}

TEST_F(EventSystemTest, DeliveredToTheNearestAncestorThatReceivesEachEvent) {
  RectTransform& grandparent = ImageAt(*canvas, "grandparent", {0, 0, 100, 100});
  grandparent.gameObject().AddComponent<AllEvents>();
  // The parent has no graphic, so it cannot be hit itself; it gets events only as an ancestor of
  // the leaf.
  RectTransform& parent = MakeUi("parent", &grandparent);
  PlaceAt(parent, {0, 0}, {100, 100});
  parent.gameObject().AddComponent<DownOnly>();
  RectTransform& leaf = ImageAt(parent, "leaf", {0, 0, 40, 40});  // no receiver of its own
  Click({10, 10});
  // Down stops at the parent; up and click find only the grandparent.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"parent.down", "grandparent.up", "grandparent.click"}));
  Journal().clear();
  // A disabled receiver is passed over.
  parent.gameObject().GetComponent<DownOnly>()->enabled(false);
  // Now each event finds a different nearest receiver: the click stops at the leaf, while down
  // goes past the leaf and the disabled parent to the grandparent.
  leaf.gameObject().AddComponent<ClickOnly>();
  Click({10, 10});
  EXPECT_EQ(Journal(), (std::vector<std::string>{"grandparent.down", "grandparent.up", "leaf.click"}));
}

TEST_F(EventSystemTest, GraphicsThatAreNotRaycastTargetsAreSkipped) {
  ImageAt(*canvas, "under", {0, 0, 100, 100}).gameObject().AddComponent<ClickOnly>();
  RectTransform& glass = ImageAt(*canvas, "glass", {0, 0, 100, 100});
  glass.gameObject().AddComponent<ClickOnly>();
  RectTransform& hidden = ImageAt(*canvas, "hidden", {0, 0, 100, 100});
  hidden.gameObject().AddComponent<ClickOnly>();
  // Three full-size images lie over "under", each taken out in its own way: by its raycastTarget,
  // by its inactive object, by its disabled image. Their click receivers stay enabled, so any one
  // still hit would show in the journal.
  RectTransform& off = ImageAt(*canvas, "off", {0, 0, 100, 100});
  off.gameObject().AddComponent<ClickOnly>();
  glass.gameObject().GetComponent<Image>()->raycastTarget = false;
  hidden.gameObject().SetActive(false);
  off.gameObject().GetComponent<Image>()->enabled(false);
  Click({50, 50});
  EXPECT_EQ(Journal(), (std::vector<std::string>{"under.click"}));
}

TEST_F(EventSystemTest, DragBeginsAtTheThreshold) {
  struct Case {
    int threshold;
    Vector2 moveTo;  // from a press at (50, 50)
    bool begins;
  };
  // The distance is the straight line, and reaching the threshold is enough: 10 begins and 9.9
  // does not. (57, 57) is 7 off on both axes, which is about 9.9 and falls short, though the two
  // add up to 14.
  const Case cases[] = {
      {10, {59.9f, 50}, false}, {10, {60, 50}, true},  {10, {56, 58}, true},  // 6-8-10
      {10, {57, 57}, false},    {10, {40, 50}, true},  {25, {70, 50}, false},
      {0, {51, 50}, true},      {0, {50, 50}, false},  // no movement, no drag
  };
  // The item fills the screen, so the release is always over the pressed object and only the
  // threshold decides between drag and click.
  auto* item = ImageAt(*canvas, "item", {0, 0, 200, 100}).gameObject().AddComponent<AllEvents>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threshold) + " " + At(c.moveTo));
    events->dragThreshold = c.threshold;
    Journal().clear();
    Frame({50, 50}, 0, true);
    Frame(c.moveTo);
    Frame(c.moveTo, 0, false);
    // One drag entry is right although two frames follow the press: the release comes at the same
    // point, and a frame without movement gives no further drag.
    const std::vector<std::string> dragged{"item.down", "item.beginDrag" + At(c.moveTo), "item.drag" + At(c.moveTo),
                                           "item.up", "item.endDrag" + At(c.moveTo)};
    const std::vector<std::string> clicked{"item.down", "item.up", "item.click"};
    EXPECT_EQ(Journal(), c.begins ? dragged : clicked);
  }
  EXPECT_FALSE(item->seen.empty());
}

TEST_F(EventSystemTest, ButtonsHaveTheirOwnPressesAndClickCountsRepeats) {
  auto* item = ImageAt(*canvas, "item", {0, 0, 100, 100}).gameObject().AddComponent<AllEvents>();
  Frame({10, 10}, 1, true);
  Frame({10, 10}, 0, true);   // left pressed while right is held
  Frame({10, 10}, 1, false);  // right released: its up and click only
  Frame({10, 10}, 0, false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.down", "item.down", "item.up", "item.click", "item.up",
                                                 "item.click"}));
  // Entries 2 and 3 are the right button's up and click, which came while the left was still held;
  // entry 4 is the left button's up. The ids keep the two presses apart.
  EXPECT_EQ(item->seen[2].pointerId, -2);
  EXPECT_EQ(item->seen[2].button, PointerEventData::InputButton::Right);
  EXPECT_EQ(item->seen[4].pointerId, -1);

  // Left clicks: two within 0.3 s count 2, 3; a pause starts again at 1.
  item->seen.clear();
  Click({10, 10});  // 0.016 s after the last left press
  Click({10, 10});
  Application::Step(0.5);
  Click({10, 10});
  std::vector<int> counts;
  for (const PointerEventData& e : item->seen)
    if (e.eligibleForClick) counts.push_back(e.clickCount);
  // Down, up and click of one press carry the same count, hence the triples. The first is already
  // 2 because the left press made while the right button was held was number 1, and the right
  // button's click did not disturb it.
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 3, 3, 3, 1, 1, 1}));
}

TEST_F(EventSystemTest, ObjectDestroyedByItsDownHandlerGetsNoFurtherEvents) {
  struct SelfDestroying : AllEvents {
    void OnPointerDown(PointerEventData& e) override {
      AllEvents::OnPointerDown(e);
      // Comes after the base handler, which needs the object's name for the journal, and is the
      // last thing done with the object.
      DestroyImmediate(gameObject());
    }
  };
  ImageAt(*canvas, "item", {0, 0, 100, 100}).gameObject().AddComponent<SelfDestroying>();
  Frame({10, 10}, 0, true);
  // A move of 30 pixels and a release, which would bring a drag and an up if the press still held
  // on to the destroyed object.
  Frame({40, 10});
  Frame({40, 10}, 0, false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.down"}));
}

TEST_F(EventSystemTest, HitRectangleIsTheCanvasScreenRectOfTurnedAndScaledObjects) {
  canvas->gameObject().GetComponent<Canvas>()->scaleFactor(2);
  RectTransform& turned = MakeUi("turned", canvas);
  PlaceAt(turned, {30, 10}, {20, 10});
  // A turn, an uneven scale and a second turn in the child leave the image skewed on the screen,
  // so its outline and the upright rectangle around it are clearly different.
  turned.localEulerAngles({0, 0, 30});
  turned.localScale({1.5f, 0.5f, 1});
  RectTransform& leaf = ImageAt(turned, "leaf", {2, 1, 8, 6});
  leaf.localEulerAngles({0, 0, -75});
  leaf.gameObject().AddComponent<ClickOnly>();
  Application::Step(0.016);  // the canvas takes the screen's size
  const Rect r = canvas->gameObject().GetComponent<Canvas>()->ToScreenRect(leaf, leaf.rect());
  // Guards the checks below: in a rectangle of no size the points 0.01 inside its edges would not
  // be inside at all.
  ASSERT_GT(r.width, 1);
  ASSERT_GT(r.height, 1);
  const float in = 0.01f;
  // Two opposite corners of the upright rectangle must hit, though the turned image does not fill
  // them: the hit area is the rectangle that ToScreenRect gives, not the image's outline.
  for (Vector2 inside : {r.center(), Vector2{r.x + in, r.y + in}, Vector2{r.x + r.width - in, r.y + r.height - in}})
    EXPECT_EQ(events->Raycast(inside), &leaf.gameObject()) << At(inside);
  for (Vector2 outside : {Vector2{r.x - in, r.center().y}, Vector2{r.center().x, r.y + r.height + in}})
    EXPECT_EQ(events->Raycast(outside), nullptr) << At(outside);
}

TEST_F(EventSystemTest, OnlyTheCurrentEventSystemDelivers) {
  // A later event system does not take over from an enabled one; it becomes current only when the
  // first is disabled below.
  auto* second = GameObject::Create("events2").AddComponent<EventSystem>();
  EXPECT_EQ(EventSystem::current(), events);
  ImageAt(*canvas, "item", {0, 0, 100, 100}).gameObject().AddComponent<ClickOnly>();
  Click({10, 10});
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.click"}));  // once, not twice
  Journal().clear();
  events->enabled(false);
  EXPECT_EQ(EventSystem::current(), second);
  Click({10, 10});
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.click"}));
}

}  // namespace

// ---- the hit test kept between events, against a plain one

namespace {

// Passes over components that are already marked as destroyed, and gives null when none is left,
// which the callers have to check.
template <class T>
T* FirstLive(const GameObject& object) {
  for (T* c : object.GetComponents<T>())
    if (!c->destroyed()) return c;
  return nullptr;
}

// The plain hit test, from the rules alone: every raycast target in the scene placed by
// Canvas::ToScreenRect, the greatest in drawing order (sortingOrder, batch, skeletal graphics over
// images, hierarchy order) under the point. Read after EventSystem::Raycast, which refreshes the
// root canvases from the screen.
GameObject* PlainRaycast(Vector2 point) {
  GameObject* hit = nullptr;
  // Compared from left to right, so a later member counts only when all before it are equal. At
  // (40, 40) in the fixture's scene, item and cover differ only in the last one, and cover wins as
  // the later object.
  std::tuple<int, int, bool, int> best;
  int batches = 0, sequence = 0;
  // Walks an object before its children and the children in sibling order, so a child ranks over
  // its parent and a later sibling over an earlier one. `order` and `batch` are passed by value:
  // what an overriding canvas sets holds for its own subtree and is gone for its siblings.
  std::function<void(GameObject&, Canvas*, int, int)> walk = [&](GameObject& o, Canvas* root, int order, int batch) {
    // Leaves out the whole subtree, since nothing under an inactive object is active either.
    if (!o.activeInHierarchy()) return;
    Canvas* canvas = nullptr;
    // Only the first canvas that is enabled and not destroyed counts; without one the object keeps
    // the canvas it inherited.
    for (Canvas* c : o.GetComponents<Canvas>())
      if (c->enabled() && !c->destroyed()) {
        canvas = c;
        break;
      }
    // The topmost canvas starts a batch in any case, a nested one only when it overrides sorting.
    // A nested canvas that does not override leaves its sortingOrder without effect.
    if (canvas && (!root || canvas->overrideSorting)) {
      // Set once and then kept, so graphics under a nested canvas are still placed on the screen
      // by the topmost one.
      if (!root) root = canvas;
      order = canvas->sortingOrder;
      batch = batches++;
    }
    ++sequence;
    auto* rt = dynamic_cast<RectTransform*>(&o.transform());
    if (root && rt && root->rectTransform()) {
      // Weighs one graphic. The target flag comes in as an argument because Image and
      // SkeletonGraphic each have their own.
      auto consider = [&](const Behaviour& graphic, bool target, bool skeleton) {
        if (!target || !graphic.enabled() || graphic.destroyed()) return;
        if (!root->ToScreenRect(*rt, rt->rect()).Contains(point)) return;
        const auto key = std::make_tuple(order, batch, skeleton, sequence);
        // Without a hit so far `best` means nothing, hence the test of `hit` first. On equal keys
        // the earlier one stays, which makes no difference: equal keys come from one object.
        if (!hit || best < key) hit = &o, best = key;
      };
      for (Image* image : o.GetComponents<Image>()) consider(*image, image->raycastTarget, false);
      for (SkeletonGraphic* s : o.GetComponents<SkeletonGraphic>()) consider(*s, s->raycastTarget, true);
    }
    for (Transform* child : o.transform().children()) walk(child->gameObject(), root, order, batch);
  };
  // The batch of -1 is never compared, as graphics are considered only under a root canvas, which
  // has set its own batch by then.
  for (GameObject* root : Scene::roots()) walk(*root, nullptr, 0, -1);
  return hit;
}

std::string NameOf(const GameObject* o) { return o ? o->name() : "nothing"; }

// Builds a scene in which each part can be changed on its own, and offers HitAt to ask both hit
// tests at one point and ExpectAgreementEverywhere to sweep the screen.
class RaycastTargetsTest : public UiTest::UiFixture {
 protected:
  // The scene, in a 200 × 100 screen (canvas units are pixels until the screen doubles):
  //   canvas (a scaler matching the width of 200)
  //     nested    an empty object with a canvas of order 1, not overriding; first, so drawn under
  //       popup   (150, 10) 30 × 30
  //     back      (0, 0) 200 × 100
  //     panel     (20, 20) 60 × 60
  //       item    (10, 10) 20 × 20       -> screen (30, 30) to (50, 50)
  //       cover   (15, 15) 10 × 10       -> (35, 35) to (45, 45), over item
  //       corner  anchored at panel's upper-right corner, 10 × 10 -> (70, 70) to (80, 80)
  //     label     (28, 28) 8 × 8, no image yet
  //   overlay (canvas of order -1, under everything)
  //     shade     (100, 20) 40 × 40
  void SetUp() override {
    UiFixture::SetUp();
    Screen::SetResolution(200, 100);
    events = GameObject::Create("events").AddComponent<EventSystem>();
    canvas = &UiTest::MakeUi("canvas");
    canvas->gameObject().AddComponent<Canvas>();
    auto* scaler = canvas->gameObject().AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    // At a screen width of 200 the scale is 1, so rectangles can be given in pixels; at 400 it
    // becomes 2.
    scaler->referenceResolution = {200, 100};
    nested = &Ui("nested", *canvas, {0, 0, 0, 0}, false);
    // Order 1 without overriding changes nothing yet: the popup stays under `back`, until a case
    // sets overrideSorting and the order takes effect.
    nested->gameObject().AddComponent<Canvas>()->sortingOrder = 1;
    Ui("popup", *nested, {150, 10, 30, 30});
    Ui("back", *canvas, {0, 0, 200, 100});
    panel = &Ui("panel", *canvas, {20, 20, 60, 60});
    item = &Ui("item", *panel, {10, 10, 20, 20});
    cover = &Ui("cover", *panel, {15, 15, 10, 10});
    corner = &Ui("corner", *panel, {0, 0, 10, 10});
    // With anchors and pivot all at (1, 1) and a position of (0, 0), the corner hangs from the
    // panel's upper right, so it moves when only the panel's size changes.
    corner->anchorMin({1, 1});
    corner->anchorMax({1, 1});
    corner->pivot({1, 1});
    label = &Ui("label", *canvas, {28, 28, 8, 8}, false);
    overlay = &UiTest::MakeUi("overlay");
    overlay->gameObject().AddComponent<Canvas>()->sortingOrder = -1;
    Ui("shade", *overlay, {100, 20, 40, 40});
  }
  // Without an image the object is no raycast target, which leaves `label` ready for a case that
  // adds one later.
  static RectTransform& Ui(const char* name, RectTransform& parent, Rect r, bool image = true) {
    RectTransform& rt = UiTest::MakeUi(name, &parent);
    UiTest::PlaceAt(rt, {r.x, r.y}, {r.width, r.height});
    if (image) rt.gameObject().AddComponent<Image>();
    return rt;
  }
  // The kept hit test's answer at `point`, after checking that it is the plain one's.
  std::string HitAt(Vector2 point) {
    // Asked before PlainRaycast, because this call brings the root canvases up to date with the
    // screen and the plain one relies on that.
    GameObject* kept = events->Raycast(point);
    EXPECT_EQ(NameOf(kept), NameOf(PlainRaycast(point))) << At(point);
    return NameOf(kept);
  }
  // Both hit tests over the whole screen, a point in each 10 × 10 square.
  void RandomChanges(uint32_t seed, int depth, int inactive, int rounds);
  void ExpectAgreementEverywhere() {
    // Points at 1.25, 11.25 and so on stay off the whole-number edges, where rounding could
    // decide. That makes 200 points on the 200 × 100 screen and 800 once it has doubled. The first
    // mismatch ends the sweep.
    for (float y = 1.25f; y < static_cast<float>(Screen::height()); y += 10)
      for (float x = 1.25f; x < static_cast<float>(Screen::width()); x += 10) {
        GameObject* kept = events->Raycast({x, y});
        ASSERT_EQ(NameOf(kept), NameOf(PlainRaycast({x, y}))) << At({x, y});
      }
  }

 public:  // for the cases' changes
  // The cases reach these through a RaycastTargetsTest&, which protected access does not allow
  // from the class that TEST_F derives.
  EventSystem* events = nullptr;
  RectTransform *canvas = nullptr, *nested = nullptr, *panel = nullptr, *item = nullptr, *cover = nullptr,
                *corner = nullptr, *label = nullptr, *overlay = nullptr;
};

// Each case asks, changes one thing and asks again, so an answer that comes from data kept too
// long shows up under the name of the change that was missed.
TEST_F(RaycastTargetsTest, EachChangeBetweenTwoHitTestsChangesTheAnswer) {
  struct Case {
    const char* name;
    Vector2 point;
    const char* before;
    const char* after;
    // Takes the fixture as an argument, so a case always works on the objects of the latest SetUp.
    std::function<void(RaycastTargetsTest&)> change;
    std::function<void(RaycastTargetsTest&)> prepare = {};  // before the first hit test
  };
  // `before` and `after` follow from the rectangles drawn up in the fixture. Halving the panel's
  // scale about its lower left corner, for example, puts cover at (27.5, 27.5) to (32.5, 32.5), so
  // (32, 32) passes from item to cover.
  const Case cases[] = {
      {"move an image", {32, 32}, "item", "panel", [](auto& t) { t.item->anchoredPosition({40, 40}); }},
      {"move its parent", {32, 32}, "item", "back", [](auto& t) { t.panel->anchoredPosition({100, 20}); }},
      {"parent's anchors: children follow", {32, 32}, "item", "back",
       [](auto& t) {
         // The anchor goes from the canvas's left edge to its middle, 100 pixels on, and takes the
         // panel to x 120 to 180 with its children.
         t.panel->anchorMin({0.5f, 0});
         t.panel->anchorMax({0.5f, 0});
       }},
      {"parent's size: a child at its corner follows", {75, 75}, "corner", "back",
       [](auto& t) { t.panel->sizeDelta({40, 40}); }},
      {"parent's pivot", {32, 32}, "item", "back", [](auto& t) { t.panel->pivot({1, 1}); }},
      {"parent's scale", {32, 32}, "item", "cover", [](auto& t) { t.panel->localScale({0.5f, 0.5f, 1}); }},
      {"parent's rotation", {32, 32}, "item", "back", [](auto& t) { t.panel->localEulerAngles({0, 0, 90}); }},
      {"reparent", {32, 32}, "item", "panel", [](auto& t) { t.item->SetParent(t.canvas, false); }},
      {"reorder siblings", {40, 40}, "cover", "item", [](auto& t) { t.item->SetAsLastSibling(); }},
      {"ancestor deactivated", {32, 32}, "item", "back", [](auto& t) { t.panel->gameObject().SetActive(false); }},
      {"ancestor activated", {32, 32}, "back", "item", [](auto& t) { t.panel->gameObject().SetActive(true); },
       [](auto& t) { t.panel->gameObject().SetActive(false); }},
      {"moved while inactive, then activated", {112, 32}, "back", "item",
       [](auto& t) {
         // Moved while nothing of the panel can be hit. Once it is active, item has to appear at
         // its new place, (110, 30) to (130, 50), and not where it was last seen.
         t.panel->anchoredPosition({100, 20});
         t.panel->gameObject().SetActive(true);
       },
       [](auto& t) { t.panel->gameObject().SetActive(false); }},
      {"made under an inactive parent, then it is activated", {32, 32}, "back", "fresh",
       [](auto& t) {
         // Lands at (25, 25) to (55, 55) as the panel's last child, so it covers item as soon as
         // the panel is activated.
         Ui("fresh", *t.panel, {5, 5, 30, 30});
         t.panel->gameObject().SetActive(true);
       },
       [](auto& t) { t.panel->gameObject().SetActive(false); }},
      {"image disabled", {32, 32}, "item", "panel",
       [](auto& t) { t.item->gameObject().template GetComponent<Image>()->enabled(false); }},
      {"raycastTarget cleared directly", {32, 32}, "item", "panel",
       [](auto& t) { t.item->gameObject().template GetComponent<Image>()->raycastTarget = false; }},
      {"raycastTarget set directly", {32, 32}, "panel", "item",
       [](auto& t) { t.item->gameObject().template GetComponent<Image>()->raycastTarget = true; },
       [](auto& t) { t.item->gameObject().template GetComponent<Image>()->raycastTarget = false; }},
      {"object destroyed", {32, 32}, "item", "panel", [](auto& t) { DestroyImmediate(t.item->gameObject()); }},
      {"object destroyed at the frame's end", {32, 32}, "item", "panel",
       [](auto& t) {
         Destroy(t.item->gameObject());
         // Destroy takes effect at the end of a frame, so the step is needed before the second hit
         // test.
         Application::Step(0.016);
       }},
      {"image destroyed", {32, 32}, "item", "panel",
       [](auto& t) { DestroyImmediate(*t.item->gameObject().template GetComponent<Image>()); }},
      {"new image on top", {32, 32}, "item", "fresh", [](auto& t) { Ui("fresh", *t.panel, {5, 5, 30, 30}); }},
      {"image added to an object on top", {32, 32}, "item", "label",
       [](auto& t) { t.label->gameObject().template AddComponent<Image>(); }},
      {"copy made on top", {32, 32}, "item", "item(Clone)", [](auto& t) { Instantiate(t.item->gameObject(), t.panel); }},
      {"canvas sortingOrder", {120, 40}, "back", "shade",
       [](auto& t) { t.overlay->gameObject().template GetComponent<Canvas>()->sortingOrder = 1; }},
      {"nested canvas overrides sorting", {160, 20}, "back", "popup",
       [](auto& t) { t.nested->gameObject().template GetComponent<Canvas>()->overrideSorting = true; }},
      {"overriding canvas disabled", {160, 20}, "popup", "back",
       [](auto& t) { t.nested->gameObject().template GetComponent<Canvas>()->enabled(false); },
       [](auto& t) { t.nested->gameObject().template GetComponent<Canvas>()->overrideSorting = true; }},
      {"roots reordered: of equal order the later is on top", {120, 40}, "shade", "back",
       [](auto& t) { t.overlay->SetAsFirstSibling(); },
       [](auto& t) { t.overlay->gameObject().template GetComponent<Canvas>()->sortingOrder = 0; }},
      {"root made a child, moved and made a root again", {120, 40}, "shade", "back",
       [](auto& t) {
         // The shade is moved while its tree belongs to another canvas. When overlay is a root
         // again, its targets must be placed afresh and not as they were before it left.
         t.overlay->SetParent(t.canvas, false);
         t.overlay->GetChild(0)->localPosition({0, 50, 0});
         t.overlay->SetParent(nullptr, false);
       },
       [](auto& t) { t.overlay->gameObject().template GetComponent<Canvas>()->sortingOrder = 1; }},
      {"screen doubled: the canvas scales by 2", {32, 32}, "item", "back",
       [](auto&) { Screen::SetResolution(400, 200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the fixture again for each case, as the changes destroy and move objects that the next
    // case needs in their first state.
    TearDown();
    SetUp();
    if (c.prepare) c.prepare(*this);
    // This hit test does more than check the start: it lets the event system build what it keeps,
    // so that the change afterwards has something to make stale.
    EXPECT_EQ(HitAt(c.point), c.before);
    c.change(*this);
    EXPECT_EQ(HitAt(c.point), c.after);
    // The change may have left a wrong answer somewhere other than at the case's own point, so the
    // whole screen is compared too.
    ExpectAgreementEverywhere();
  }
}

// The bounds are kept per run of 32 targets by index: a change that adds or removes a target early
// in a tree moves every later target into another run, so the runs' bounds must follow. Rows of 32
// images, one run each, until a change to the first shifts the others by one.
TEST_F(RaycastTargetsTest, RunsOfTargetsFollowAChangeOfTheirNumberBeforeThem) {
  enum class First { Shown, Inactive, WithoutImage };
  struct Case {
    const char* name;
    First first;
    // Tells whether the first cell can be hit after the change, and with that whether it is among
    // the cells checked at the end.
    bool firstShownAfter;
    std::function<void(GameObject&)> change;
  };
  const Case cases[] = {
      {"deactivated", First::Shown, false, [](GameObject& o) { o.SetActive(false); }},
      {"its image destroyed", First::Shown, false,
       [](GameObject& o) { DestroyImmediate(*o.GetComponent<Image>()); }},
      {"activated", First::Inactive, true, [](GameObject& o) { o.SetActive(true); }},
      {"an image added", First::WithoutImage, true, [](GameObject& o) { o.AddComponent<Image>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // A root canvas of its own, over the others: its targets are numbered from the first cell's.
    RectTransform& grid = UiTest::MakeUi("grid");
    // Order 2 puts the grid over the fixture's canvases, whose images lie under the same points.
    grid.gameObject().AddComponent<Canvas>()->sortingOrder = 2;
    std::vector<RectTransform*> cells;
    // 65 cells make two full runs of 32 and one cell over, laid out as rows at y 60, 66 and 72.
    // When the first cell drops out, cell 32 moves from the second run into the first, whose
    // bounds must then reach into the second row.
    for (int i = 0; i < 65; ++i) {
      const bool image = i > 0 || c.first != First::WithoutImage;
      cells.push_back(&Ui(("cell" + std::to_string(i)).c_str(), grid,
                          {float(6 * (i % 32) + 1), float(60 + 6 * (i / 32)), 5, 5}, image));
    }
    if (c.first == First::Inactive) cells[0]->gameObject().SetActive(false);
    // Only for what it leaves behind: the runs and their bounds are built for the number of
    // targets before the change.
    events->Raycast({0, 0});
    c.change(cells[0]->gameObject());
    if (!c.firstShownAfter) cells.erase(cells.begin());
    Canvas& root = *grid.gameObject().GetComponent<Canvas>();
    // The cells are 5 pixels wide and 6 apart, so each centre lies in one cell only, and a run
    // with wrong bounds shows as a cell that is not found.
    for (RectTransform* cell : cells) EXPECT_EQ(HitAt(root.ToScreenRect(*cell, cell->rect()).center()), cell->gameObject().name());
  }
}

// Random changes to the scene, each round followed by hit tests at random points, every answer
// compared with the plain hit test's. `depth`: how deep objects are made and moved; `inactive`: how
// many objects are deactivated first, so that changes land under inactive subtrees and show when
// those are activated again.
void RaycastTargetsTest::RandomChanges(uint32_t seed, int depth, int inactive, int rounds) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // References that turn empty when their object is destroyed, so the list may outlive what it
  // names.
  std::vector<Ref<GameObject>> objects;
  // Inactive objects are taken in as well. The event system's object has no RectTransform and
  // stays out, so no change can destroy or deactivate it.
  for (GameObject* root : Scene::roots())
    for (Transform* t : root->GetComponentsInChildren<Transform>(true))
      if (dynamic_cast<RectTransform*>(t)) objects.emplace_back(&t->gameObject());
  auto anyObject = [&]() -> GameObject* {
    // Dropped before the pick, so the object returned is a live one. The list cannot run empty,
    // which would make pick divide by zero: the two root canvases are never destroyed.
    std::erase_if(objects, [](const Ref<GameObject>& o) { return !o; });
    return objects[static_cast<size_t>(pick(static_cast<int>(objects.size())))].Get();
  };
  auto depthOf = [](GameObject& o) {
    int d = 0;
    for (Transform* t = o.transform().parent(); t; t = t->parent()) ++d;
    return d;
  };
  // The cast holds because only objects with a RectTransform are put into `objects`.
  auto rectOf = [](GameObject& o) -> RectTransform& { return static_cast<RectTransform&>(o.transform()); };
  const float thirds[] = {0, 0.5f, 1};
  // The numbers of the changes made so far, printed with a mismatch to show what led to it.
  std::vector<std::string> log;
  // Gives each made object a name of its own; the two hit tests are compared by name.
  int made = 0;
  auto makeOne = [&] {
    // A parent that lies too deep is swapped for an ancestor, so the new object ends at `depth` or
    // above. With a depth of 2, a parent at level 2 gives way to the one at level 1. A root is at
    // level 0, so the climb ends there at the latest.
    GameObject* parent = anyObject();
    while (depthOf(*parent) >= depth) parent = &parent->transform().parent()->gameObject();
    RectTransform& rt = UiTest::MakeUi(("made" + std::to_string(made++)).c_str(), &parent->transform());
    UiTest::PlaceAt(rt, {float(pick(100)), float(pick(60))}, {float(10 + pick(60)), float(10 + pick(40))});
    rt.gameObject().AddComponent<Image>();
    objects.emplace_back(&rt.gameObject());
  };
  // 20 objects for a depth of 2 and 32 for a depth of 5, so that deeper trees are filled too.
  for (int i = 0; i < 12 + 4 * depth; ++i) makeOne();
  // At most this many: a root is left active, and the same object can be picked twice.
  for (int i = 0; i < inactive; ++i)
    if (GameObject* o = anyObject(); o->transform().parent()) o->SetActive(false);
  // Each entry picks its own objects when it runs. The log holds positions in this list, so a new
  // entry put in the middle shifts the meaning of the numbers after it.
  const std::function<void()> changes[] = {
      [&] { rectOf(*anyObject()).anchoredPosition({float(pick(100) - 20), float(pick(70) - 20)}); },
      [&] { rectOf(*anyObject()).sizeDelta({float(10 + pick(70)), float(10 + pick(50))}); },
      [&] {
        const float lo = thirds[pick(2)];
        rectOf(*anyObject()).anchorMin({lo, lo});
        rectOf(*anyObject()).anchorMax({1, thirds[pick(3)]});
      },
      [&] { rectOf(*anyObject()).pivot({thirds[pick(3)], thirds[pick(3)]}); },
      [&] {
        // Zero is left out, since an object without size could not be hit.
        const float scales[] = {0.5f, 1, 2};
        rectOf(*anyObject()).localScale({scales[pick(3)], scales[pick(3)], 1});
      },
      [&] {
        // Kept within `depth`, so that most objects stay on the screen.
        GameObject* child = anyObject();
        GameObject* parent = anyObject();
        // Refuses a parent that lies below the child, which would close a loop. Only the child's
        // own new level is limited; what hangs under it can end up deeper.
        if (depthOf(*parent) < depth && !parent->transform().IsChildOf(child->transform()))
          child->transform().SetParent(&parent->transform(), pick(2) == 0);
      },
      [&] { anyObject()->transform().SetSiblingIndex(pick(4)); },
      [&] {
        GameObject* o = anyObject();
        // Activates twice as often as it deactivates, so that the scene does not slowly go dark.
        // Roots are left alone, since one of them would hide a whole canvas.
        if (o->transform().parent()) o->SetActive(pick(3) != 0);
      },
      [&] {
        if (Image* image = FirstLive<Image>(*anyObject())) image->enabled(pick(3) != 0);
      },
      [&] {
        if (Image* image = FirstLive<Image>(*anyObject())) image->raycastTarget = pick(3) != 0;
      },
      [&] {
        GameObject* o = anyObject();
        // An object that has an image loses it half of the time and otherwise gets one more, so
        // objects with several images come up too.
        if (Image* image = FirstLive<Image>(*o); image && pick(2) == 0) DestroyImmediate(*image);
        else o->AddComponent<Image>();
      },
      [&] {
        GameObject* o = anyObject();
        // An existing canvas is changed, and a root one is never disabled. An object below a root
        // that has no canvas gets a new one, which may override sorting from the start.
        if (Canvas* canvas = FirstLive<Canvas>(*o)) {
          canvas->overrideSorting = pick(2) == 0;
          canvas->sortingOrder = pick(3) - 1;
          if (o->transform().parent()) canvas->enabled(pick(3) != 0);
        } else if (o->transform().parent()) {
          o->AddComponent<Canvas>()->overrideSorting = pick(2) == 0;
        }
      },
      [&] {
        // Two times out of three this makes an ordinary image object, so skeletal graphics stay
        // the rarer kind.
        if (pick(3) == 0) {
          auto* skeleton = anyObject()->AddComponent<SkeletonGraphic>();
          skeleton->raycastTarget = pick(2) == 0;
          return;
        }
        makeOne();
      },
      [&] {
        GameObject* o = anyObject();
        // Destroying an object takes its subtree along; the limit on the count and the spared
        // roots keep enough objects for the following rounds.
        if (o->transform().parent() && objects.size() > 6) DestroyImmediate(*o);
      },
      [&] { Screen::SetResolution(pick(2) == 0 ? 200 : 400, pick(2) == 0 ? 100 : 200); },
      [&] { Application::Step(0.016); },
  };
  for (int round = 0; round < rounds; ++round) {
    // One to three changes go between hit tests, so that some have to be taken in together and not
    // one at a time.
    for (int n = pick(3) + 1; n > 0; --n) {
      const int which = pick(static_cast<int>(std::size(changes)));
      log.push_back(std::to_string(which));
      changes[which]();
    }
    for (int p = 0; p < 8; ++p) {
      // The quarter keeps the points off whole-number edges, as in the sweep above.
      const Vector2 point{float(pick(Screen::width())) + 0.25f, float(pick(Screen::height())) + 0.25f};
      GameObject* kept = events->Raycast(point);
      // A mismatch returns from this function only; the tests look at HasFatalFailure to stop as
      // well.
      ASSERT_EQ(NameOf(kept), NameOf(PlainRaycast(point)))
          << "seed " << seed << " round " << round << " at " << At(point) << " after changes "
          << ::testing::PrintToString(log);
    }
  }
}

TEST_F(RaycastTargetsTest, AgreesWithThePlainHitTestThroughRandomChanges) {
  for (uint32_t seed : {20261223u, 7u}) {
    TearDown();
    SetUp();
    // A shallow tree with nothing deactivated at first: 300 rounds of 8 points, 2400 comparisons
    // for each seed.
    RandomChanges(seed, 2, 0, 300);
    if (HasFatalFailure()) return;
  }
}

// Nested panels with inactive subtrees: most changes land inside the tree, away from the root,
// and some under objects that are activated later.
TEST_F(RaycastTargetsTest, AgreesWithThePlainHitTestThroughRandomChangesInADeepTree) {
  for (uint32_t seed : {20261224u, 11u, 12u}) {
    TearDown();
    SetUp();
    // Five levels and up to 6 objects inactive from the start; 250 rounds give 2000 comparisons
    // for each seed.
    RandomChanges(seed, 5, 6, 250);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
