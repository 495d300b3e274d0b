#include "launcher/widgets/UIDragHandler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/platform/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiFixture.h"
#include "launcher/widgets/PokerGroupItem.h"

namespace {

using Engine::PointerEventData;
using Engine::Vector2;
using Engine::Vector3;
using EngineTest::Journal;
using Orvane::PokerGroupItem;
using Orvane::UIDragHandler;

std::string At(Vector2 v) {
  char text[48];
  std::snprintf(text, sizeof text, "(%g,%g)", v.x, v.y);
  return text;
}

// A 200 × 100 screen with an event system and a canvas holding one 100 × 100 image at the
// lower-left corner; the drag handler sits on the image.
class UIDragHandlerTest : public UiTest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Engine::Screen::SetResolution(200, 100);
    events = Engine::GameObject::Create("events").AddComponent<Engine::EventSystem>();
    Engine::RectTransform& canvas = UiTest::MakeUi("canvas");
    canvas.gameObject().AddComponent<Engine::Canvas>();
    item = &UiTest::MakeUi("item", &canvas);
    UiTest::PlaceAt(*item, {0, 0}, {100, 100});
    item->gameObject().AddComponent<Engine::Image>();
    handler = item->gameObject().AddComponent<UIDragHandler>();
  }
  // Journals every notification as "<event><position>" with the record it was given.
  void JournalAll() {
    auto note = [this](const char* what) {
      return [this, what](PointerEventData& e) {
        Journal().push_back(what + At(e.position));
        records.push_back(&e);
        usedSeen.push_back(e.used());
      };
    };
    handler->OnPointerDownAction = note("down");
    handler->OnPointerClickAction = note("click");
    handler->OnPointerUpAction = note("up");
    handler->OnBeginDragAction = note("beginDrag");
    handler->OnDragAction = note("drag");
    handler->OnEndDragAction = note("endDrag");
  }
  static void Frame(Vector2 pointer, int button = -1, bool down = false) {
    Engine::Input::SetPointer({pointer.x, pointer.y});
    if (button >= 0) Engine::Input::SetButton(button, down);
    Engine::Application::Step(0.016);
  }

  Engine::EventSystem* events = nullptr;
  Engine::RectTransform* item = nullptr;
  UIDragHandler* handler = nullptr;
  std::vector<const PointerEventData*> records;
  std::vector<bool> usedSeen;
};

TEST_F(UIDragHandlerTest, PressDragReleaseRaisesEachCallbackOnceInTheEventSystemsOrder) {
  JournalAll();
  const Vector3 placed = item->localPosition();
  Frame({10, 10}, 0, true);
  Frame({15, 10});  // below the drag threshold: nothing
  Frame({25, 10});  // the drag begins
  Frame({30, 12});
  Frame({150, 50}, 0, false);  // released outside the object: up and end-drag still come, no click
  EXPECT_EQ(Journal(), (std::vector<std::string>{"down(10,10)", "beginDrag(25,10)", "drag(25,10)", "drag(30,12)",
                                                 "drag(150,50)", "up(150,50)", "endDrag(150,50)"}));
  // The event system's own record, passed on as it is, never marked as used; the object stays.
  ASSERT_EQ(records.size(), 7u);
  for (const PointerEventData* record : records) EXPECT_EQ(record, &events->pointer(0));
  EXPECT_EQ(usedSeen, std::vector<bool>(7, false));
  EXPECT_FALSE(events->pointer(0).used());
  EXPECT_EQ(item->localPosition(), placed);

  // Press and release without a drag: a click, and nothing left over from the drag before.
  Journal().clear();
  Frame({40, 40}, 0, true);
  Frame({40, 40}, 0, false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"down(40,40)", "up(40,40)", "click(40,40)"}));
}

TEST_F(UIDragHandlerTest, UnassignedCallbacksPassSilently) {
  std::vector<Vector2> clicks;
  handler->OnPointerClickAction = [&](PointerEventData& e) { clicks.push_back(e.position); };
  Frame({20, 30}, 0, true);
  Frame({20, 30}, 0, false);
  EXPECT_EQ(clicks, std::vector<Vector2>{Vector2(20, 30)});
  // No callback at all: a whole drag goes through without effect.
  handler->OnPointerClickAction = {};
  Frame({10, 10}, 0, true);
  Frame({60, 10});
  Frame({60, 10}, 0, false);
  EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(UIDragHandlerTest, ACallbackMayReplaceItselfWhileItRuns) {
  // The replaced callback owns heap state it still reads after the assignment.
  auto label = std::make_shared<std::string>("first drag step");
  handler->OnDragAction = [this, label](PointerEventData&) {
    handler->OnDragAction = [](PointerEventData&) { Journal().push_back("later drag step"); };
    Journal().push_back(*label);
  };
  label.reset();
  Frame({10, 10}, 0, true);
  Frame({40, 10});
  Frame({50, 10});
  Frame({50, 10}, 0, false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"first drag step", "later drag step"}));
}

TEST_F(UIDragHandlerTest, IdentityIsTheObjectsInstanceIdTakenAtCreation) {
  auto& other = Engine::GameObject::Create("other");
  auto* second = other.AddComponent<UIDragHandler>();
  EXPECT_EQ(handler->GetID(), item->gameObject().GetInstanceID());
  EXPECT_NE(handler->GetID(), second->GetID());
  EXPECT_NE(second->GetID(), 0);
  // A drag handler and a card item on one object share the identity.
  EXPECT_EQ(other.AddComponent<PokerGroupItem>()->GetID(), second->GetID());

  // On an inactive object the component is created when the object first becomes active.
  auto& sleeping = Engine::GameObject::Create("sleeping");
  sleeping.SetActive(false);
  auto* late = sleeping.AddComponent<UIDragHandler>();
  auto* lateItem = sleeping.AddComponent<PokerGroupItem>();
  EXPECT_EQ(late->GetID(), 0);
  EXPECT_EQ(lateItem->GetID(), 0);
  sleeping.SetActive(true);
  EXPECT_EQ(late->GetID(), sleeping.GetInstanceID());
  EXPECT_EQ(lateItem->GetID(), sleeping.GetInstanceID());
}

TEST(UIDragHandlerVectors, AddAndSubAreComponentWise) {
  struct Case {
    Vector3 v1, v2, sum, difference;
  };
  const Case cases[] = {
      {{1, 2, 3}, {4, 6, 8}, {5, 8, 11}, {-3, -4, -5}},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {{-1.5f, 2.25f, 0}, {0.5f, -0.25f, -7}, {-1, 2, -7}, {-2, 2.5f, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UIDragHandler::Add(c.v1, c.v2), c.sum);
    EXPECT_EQ(UIDragHandler::Sub(c.v1, c.v2), c.difference);
  }
}

}  // namespace
