#include "engine/ui/EventSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/SoftwareRenderer.h"
#include "UiFixture.h"

using namespace Engine;
using EngineTest::Journal;
using UiTest::MakeUi;
using UiTest::PlaceAt;

namespace {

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
    events = GameObject::Create("events").AddComponent<EventSystem>();
    canvas = &MakeCanvas("canvas", 0);
  }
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
  static void Frame(Vector2 pointer, int button = -1, bool down = false) {
    Input::SetPointer({pointer.x, pointer.y});
    if (button >= 0) Input::SetButton(button, down);
    Application::Step(0.016);
  }
  static void Click(Vector2 at) {
    Frame(at, 0, true);
    Frame(at, 0, false);
  }

  EventSystem* events = nullptr;
  RectTransform* canvas = nullptr;
};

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
  ASSERT_EQ(item->seen.size(), 7u);
  const PointerEventData& begin = item->seen[1];
  EXPECT_EQ(begin.pressPosition, Vector2(10, 10));
  EXPECT_EQ(begin.delta, Vector2(10, 0));
  EXPECT_TRUE(begin.dragging);
  EXPECT_FALSE(begin.eligibleForClick);
  EXPECT_EQ(begin.pointerDrag.Get(), &item->gameObject());
  EXPECT_EQ(begin.pointerPress.Get(), &item->gameObject());
  EXPECT_EQ(begin.button, PointerEventData::InputButton::Left);
  EXPECT_EQ(begin.pointerId, -1);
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
  Input::SetButton(0, true);
  Input::SetButton(0, false);
  Application::Step(0.016);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.down", "item.up", "item.click"}));
}

TEST_F(EventSystemTest, UpGoesToThePressedObjectWhenReleasedElsewhere) {
  ImageAt(*canvas, "a", {0, 0, 50, 50}).gameObject().AddComponent<AllEvents>();
  ImageAt(*canvas, "b", {60, 0, 50, 50}).gameObject().AddComponent<AllEvents>();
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
    Application::Reset();
    events = GameObject::Create("events").AddComponent<EventSystem>();
    RectTransform& first = MakeCanvas("firstCanvas", c.firstOrder);
    RectTransform& second = MakeCanvas("secondCanvas", c.secondOrder);
    ImageAt(first, "first", {0, 0, 60, 60}, Color{1, 0, 0, 1}).gameObject().AddComponent<ClickOnly>();
    ImageAt(second, "second", {30, 30, 60, 60}, Color{0, 1, 0, 1}).gameObject().AddComponent<ClickOnly>();
    Journal().clear();
    Click({40, 40});
    EXPECT_EQ(Journal(), (std::vector<std::string>{std::string(c.expected) + ".click"}));
    // The renderer shows the same one on top there (frame row 100 - 40 - 1 from the top).
    SoftwareRenderer renderer;
    renderer.Render();
    const Color32 pixel = renderer.Capture()->GetPixel32(40, 59);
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
  nested.gameObject().GetComponent<Image>()->raycastTarget = false;
  auto* nestedCanvas = nested.gameObject().AddComponent<Canvas>();
  nestedCanvas->overrideSorting = true;
  nestedCanvas->sortingOrder = 1;
  ImageAt(nested, "popup", {80, 80, 10, 10}).gameObject().AddComponent<ClickOnly>();
  // A skeletal graphic draws after the images of its canvas though it comes first in the tree.
  RectTransform& skeleton = MakeUi("skeleton", canvas);
  skeleton.SetSiblingIndex(0);
  PlaceAt(skeleton, {60, 0}, {10, 10});
  skeleton.gameObject().AddComponent<SkeletonGraphic>();
  skeleton.gameObject().AddComponent<ClickOnly>();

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
  const Case cases[] = {
      {10, {59.9f, 50}, false}, {10, {60, 50}, true},  {10, {56, 58}, true},  // 6-8-10
      {10, {57, 57}, false},    {10, {40, 50}, true},  {25, {70, 50}, false},
      {0, {51, 50}, true},      {0, {50, 50}, false},  // no movement, no drag
  };
  auto* item = ImageAt(*canvas, "item", {0, 0, 200, 100}).gameObject().AddComponent<AllEvents>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threshold) + " " + At(c.moveTo));
    events->dragThreshold = c.threshold;
    Journal().clear();
    Frame({50, 50}, 0, true);
    Frame(c.moveTo);
    Frame(c.moveTo, 0, false);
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
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 3, 3, 3, 1, 1, 1}));
}

TEST_F(EventSystemTest, ObjectDestroyedByItsDownHandlerGetsNoFurtherEvents) {
  struct SelfDestroying : AllEvents {
    void OnPointerDown(PointerEventData& e) override {
      AllEvents::OnPointerDown(e);
      DestroyImmediate(gameObject());
    }
  };
  ImageAt(*canvas, "item", {0, 0, 100, 100}).gameObject().AddComponent<SelfDestroying>();
  Frame({10, 10}, 0, true);
  Frame({40, 10});
  Frame({40, 10}, 0, false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"item.down"}));
}

TEST_F(EventSystemTest, HitRectangleIsTheCanvasScreenRectOfTurnedAndScaledObjects) {
  canvas->gameObject().GetComponent<Canvas>()->scaleFactor(2);
  RectTransform& turned = MakeUi("turned", canvas);
  PlaceAt(turned, {30, 10}, {20, 10});
  turned.localEulerAngles({0, 0, 30});
  turned.localScale({1.5f, 0.5f, 1});
  RectTransform& leaf = ImageAt(turned, "leaf", {2, 1, 8, 6});
  leaf.localEulerAngles({0, 0, -75});
  leaf.gameObject().AddComponent<ClickOnly>();
  Application::Step(0.016);  // the canvas takes the screen's size
  const Rect r = canvas->gameObject().GetComponent<Canvas>()->ToScreenRect(leaf, leaf.rect());
  ASSERT_GT(r.width, 1);
  ASSERT_GT(r.height, 1);
  const float in = 0.01f;
  for (Vector2 inside : {r.center(), Vector2{r.x + in, r.y + in}, Vector2{r.x + r.width - in, r.y + r.height - in}})
    EXPECT_EQ(events->Raycast(inside), &leaf.gameObject()) << At(inside);
  for (Vector2 outside : {Vector2{r.x - in, r.center().y}, Vector2{r.center().x, r.y + r.height + in}})
    EXPECT_EQ(events->Raycast(outside), nullptr) << At(outside);
}

TEST_F(EventSystemTest, OnlyTheCurrentEventSystemDelivers) {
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
