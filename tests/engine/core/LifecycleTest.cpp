/*
 * Drives game objects and components through creation, activation, frames, destruction and scene
 * loads, and compares the order in which their hooks run with exact expected lists. The hooks
 * append "object.Hook" strings to one shared journal, Application::Step runs one frame, and many
 * tests clear the journal after setup so that what remains belongs to the step under test. Changes
 * in the middle of a pass come from Mutator, whose callback runs inside its own Update. Creation
 * order matters throughout, because the expected lists rely on earlier components being visited
 * first within a pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/core/Fields.h"
#include "engine/core/RectTransform.h"
#include "engine/loop/Script.h"
#include "support/EngineFixture.h"

using namespace Engine;
using EngineTest::Journal;
using EngineTest::Recorder;

namespace {

// Adds nothing to the engine fixture, but the tests count on starting with an empty journal and
// scene: the first one compares the whole journal from creation on, and another expects an object
// count of zero after removing just its own objects.
class LifecycleTest : public EngineTest::EngineFixture {};

TEST_F(LifecycleTest, CreationEnableStartBeforeFirstUpdateThenDisableDestroy) {
  GameObject& go = GameObject::Create("a");
  go.AddComponent<Recorder>();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
  Application::Step(0.01);
  Application::Step(0.01);
  Destroy(go);
  // Two entries from creation, then Start, Update and OnGUI from the first frame and Update and
  // OnGUI from the second make seven; Destroy itself has added none.
  EXPECT_EQ(Journal().size(), 7u) << "Destroy waits for the end of the frame";
  Application::Step(0.01);
  // The object still gets Update and OnGUI in the frame after Destroy was called; OnDisable and
  // OnDestroy follow them at its end.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.OnGUI",
                                                 "a.Update", "a.OnGUI", "a.Update", "a.OnGUI", "a.OnDisable",
                                                 "a.OnDestroy"}));
}

TEST_F(LifecycleTest, InactiveObjectWakesOnlyWhenActivated) {
  GameObject& go = GameObject::Create("a");
  go.SetActive(false);
  // Adding to an inactive object holds back Awake as well as OnEnable. Both then run inside the
  // SetActive(true) call below, without waiting for a frame.
  go.AddComponent<Recorder>();
  Application::Step(0.01);
  EXPECT_TRUE(Journal().empty());
  go.SetActive(true);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
  go.SetActive(false);
  EXPECT_EQ(Journal().back(), "a.OnDisable");
}

TEST_F(LifecycleTest, SetActiveRunsHooksDownTheTreeAndKeepsInactiveChildrenOff) {
  GameObject& parent = GameObject::Create("p");
  GameObject& child = GameObject::Create("c");
  GameObject& off = GameObject::Create("off");
  child.transform().SetParent(&parent.transform());
  off.transform().SetParent(&parent.transform());
  // Switched off by its own flag before it gets a Recorder, so that Recorder has not woken when
  // the parent is toggled. Reactivating the parent must leave this flag alone, hence no "off"
  // entries in either list.
  off.SetActive(false);
  parent.AddComponent<Recorder>();
  child.AddComponent<Recorder>();
  off.AddComponent<Recorder>();
  Journal().clear();
  parent.SetActive(false);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"p.OnDisable", "c.OnDisable"}));
  // Deactivating the parent changes the child's effective state but not its own flag, which is
  // what lets the child come back when the parent does.
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_TRUE(child.activeSelf());
  Journal().clear();
  parent.SetActive(true);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"p.OnEnable", "c.OnEnable"}));
  EXPECT_FALSE(off.activeInHierarchy());
}

// Looks for a Recorder on its active descendants when it wakes and when it is disabled.
class ChildFinder : public Engine::Script {
 public:
  // Both flags start at the opposite of what the test expects, so a hook that did not run at all
  // would fail the check instead of passing by default.
  bool foundOnAwake = false;
  bool foundOnDisable = true;

 protected:
  void Awake() override { foundOnAwake = gameObject().GetComponentInChildren<Recorder>() != nullptr; }
  void OnDisable() override { foundOnDisable = gameObject().GetComponentInChildren<Recorder>() != nullptr; }
};

TEST_F(LifecycleTest, HooksOfAnActivationSeeTheWholeTreeInItsNewState) {
  GameObject& parent = GameObject::Create("p");
  GameObject& child = GameObject::Create("c");
  GameObject& grandchild = GameObject::Create("g");
  child.transform().SetParent(&parent.transform());
  grandchild.transform().SetParent(&child.transform());
  parent.SetActive(false);
  // Added while the parent is inactive, so that Awake is put off until SetActive(true), when the
  // search has to find the grandchild already active. The child between them has no component, so
  // the new state must pass through a bare object.
  auto* finder = parent.AddComponent<ChildFinder>();
  grandchild.AddComponent<Recorder>();
  parent.SetActive(true);
  EXPECT_TRUE(finder->foundOnAwake) << "the parent's Awake sees its active descendants";
  EXPECT_TRUE(grandchild.activeInHierarchy());
  parent.SetActive(false);
  EXPECT_FALSE(finder->foundOnDisable) << "and its OnDisable sees them gone";
  // ChildFinder writes nothing to the journal, so the entries are the grandchild's alone.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"g.Awake", "g.OnEnable", "g.OnDisable"}));
}

TEST_F(LifecycleTest, DisabledComponentDoesNotUpdateAndStartsOnlyWhenEnabled) {
  GameObject& go = GameObject::Create("a");
  auto* r = go.AddComponent<Recorder>();
  r->enabled(false);
  // Drops the Awake, OnEnable and OnDisable entries of the setup. Start is still pending, as no
  // frame has run yet.
  Journal().clear();
  Application::Step(0.01);
  EXPECT_TRUE(Journal().empty()) << "no Start, Update or OnGUI while disabled";
  r->enabled(true);
  Application::Step(0.01);
  // OnEnable comes from the enabled(true) call itself, while the pending Start waits for the next
  // frame and runs there ahead of Update.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.OnEnable", "a.Start", "a.Update", "a.OnGUI"}));
}

// A component that adds or destroys others while the Update pass runs.
class Mutator : public Script {
 public:
  std::function<void()> onUpdate;
  void Update() override {
    // Written before the callback runs, so the journal shows this Update ahead of the hooks that
    // the callback sets off.
    Journal().push_back(gameObject().name() + ".Update");
    // The exchange empties onUpdate before the call, so a callback runs once, and the callable
    // lives in a temporary that stays valid even if the callback assigns a new onUpdate.
    if (onUpdate) std::exchange(onUpdate, nullptr)();
  }
};

TEST_F(LifecycleTest, ComponentAddedDuringPassRunsFromNextFrame) {
  GameObject& go = GameObject::Create("m");
  auto* m = go.AddComponent<Mutator>();
  Application::Step(0.01);
  // Set after a first frame, so the addition happens in an ordinary Update pass and not in the
  // frame where the Mutator itself is new.
  m->onUpdate = [] { GameObject::Create("late").AddComponent<Recorder>(); };
  Journal().clear();
  Application::Step(0.01);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"m.Update", "late.Awake", "late.OnEnable"}))
      << "no Start, Update or OnGUI in the frame it was added";
  Journal().clear();
  Application::Step(0.01);
  // late.Start precedes m.Update although "late" was created second: the start step for pending
  // components comes before the Update pass.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"late.Start", "m.Update", "late.Update", "late.OnGUI"}));
}

// Adds a recorder to its own object in its start step.
class AddsInStart : public Script {
 public:
  void Start() override {
    // Uses the fixed prefix "first" instead of the object's name, to tell this component's entries
    // from those of the Recorder on the same object.
    Journal().push_back("first.Start");
    gameObject().AddComponent<Recorder>();
  }
  void Update() override { Journal().push_back("first.Update"); }
};

TEST_F(LifecycleTest, ComponentAddedInAStartStepStartsInTheNextFramesStartStep) {
  GameObject::Create("o").AddComponent<AddsInStart>();
  Application::Step(0.01);
  // Awake and OnEnable run inside AddComponent, so they appear right after first.Start and before
  // the Update pass, while the new component's own Start is left for the next frame.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"first.Start", "o.Awake", "o.OnEnable", "first.Update"}))
      << "the start steps of a frame are those pending when it begins; no Update before a Start";
  Journal().clear();
  Application::Step(0.01);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"o.Start", "first.Update", "o.Update", "o.OnGUI"}));
  Journal().clear();
  Application::Step(0.01);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"first.Update", "o.Update", "o.OnGUI"})) << "Start runs once";
}

TEST_F(LifecycleTest, DestroyImmediateDuringPassSkipsTheVictim) {
  GameObject& a = GameObject::Create("a");
  auto* m = a.AddComponent<Mutator>();
  // Created after "a", so its Update would come later in the pass; by then the callback has
  // destroyed it.
  GameObject& b = GameObject::Create("b");
  b.AddComponent<Recorder>();
  Application::Step(0.01);
  Ref<GameObject> victim(&b);
  m->onUpdate = [&] { DestroyImmediate(*victim); };
  Journal().clear();
  Application::Step(0.01);
  EXPECT_FALSE(victim);
  // The destroy hooks run inside a's Update, and neither b.Update nor b.OnGUI follows in that
  // frame.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.Update", "b.OnDisable", "b.OnDestroy"}));
}

TEST_F(LifecycleTest, DestroyVersusDestroyImmediate) {
  GameObject& a = GameObject::Create("a");
  Ref<GameObject> ra(&a);
  Destroy(a);
  EXPECT_TRUE(ra) << "Destroy waits for the end of the frame";
  EXPECT_TRUE(ra->destroyPending());
  Application::Step(0.01);
  EXPECT_FALSE(ra);

  GameObject& b = GameObject::Create("b");
  GameObject& child = GameObject::Create("child");
  child.transform().SetParent(&b.transform());
  // Both Refs are taken before the destroy, since the plain references b and child must not be
  // used after it.
  Ref<GameObject> rb(&b), rc(&child);
  DestroyImmediate(b);
  EXPECT_FALSE(rb);
  EXPECT_FALSE(rc) << "children go with their parent";
  // Zero covers the first half too: "a" went at the end of its frame, and the child was removed
  // with its parent.
  EXPECT_EQ(Scene::objectCount(), 0u);
}

TEST_F(LifecycleTest, RefGoesAbsentAndRaisesOnUse) {
  GameObject& a = GameObject::Create("a");
  Ref<Recorder> r(a.AddComponent<Recorder>());
  // A Ref to the base type made from the derived one follows the same component, so both must turn
  // absent together.
  Ref<Script> asBase = r;
  EXPECT_TRUE(asBase);
  EXPECT_EQ(r->gameObject().name(), "a");
  DestroyImmediate(*r);
  EXPECT_FALSE(r);
  EXPECT_FALSE(asBase);
  EXPECT_TRUE(r == nullptr);
  EXPECT_EQ(r.Get(), nullptr);
  EXPECT_THROW(r->recordFixed, MissingReferenceError);
  // A Ref that was never set raises the same error as one whose target was destroyed.
  EXPECT_THROW(Ref<GameObject>()->name(), MissingReferenceError);
  EXPECT_TRUE(Ref<GameObject>(&a)) << "the object lives on without the component";
  EXPECT_EQ(a.GetComponent<Recorder>(), nullptr);
}

TEST_F(LifecycleTest, HookThatThrowsIsLoggedAndTheFrameGoesOn) {
  struct Thrower : Script {
    void Update() override { throw std::runtime_error("boom"); }
  };
  std::vector<std::string> errors;
  // The sink holds a reference to the local errors vector, so it has to be removed before that
  // vector goes out of scope.
  int sink = Log::AddSink([&](const LogEntry& e) {
    if (e.type == LogType::Exception) errors.push_back(e.message);
  });
  // Created before the Recorder so that it throws first; finding r.Update in the journal then
  // proves that the pass went on past the exception.
  GameObject::Create("t").AddComponent<Thrower>();
  GameObject::Create("r").AddComponent<Recorder>();
  Application::Step(0.01);
  Log::RemoveSink(sink);
  EXPECT_EQ(errors, std::vector<std::string>{"boom"});
  EXPECT_NE(std::find(Journal().begin(), Journal().end(), "r.Update"), Journal().end());
}

TEST_F(LifecycleTest, SceneLoadKeepsOnlySurvivingTrees) {
  GameObject& keep = GameObject::Create("keep");
  GameObject& inner = GameObject::Create("inner");
  GameObject& holder = GameObject::Create("holder");
  inner.transform().SetParent(&holder.transform());
  DontDestroyOnLoad(keep);
  DontDestroyOnLoad(inner);  // keeps its whole root tree
  GameObject& gone = GameObject::Create("gone");
  gone.AddComponent<Recorder>();
  Ref<GameObject> rKeep(&keep), rHolder(&holder), rGone(&gone);
  Journal().clear();
  bool built = false;
  Scene::Register("next", [&] { built = true; GameObject::Create("fresh"); });
  // Load does the whole change within the call: with no Step in between, the old objects have run
  // their destroy hooks and the builder has run.
  EXPECT_TRUE(Scene::Load("next"));
  EXPECT_TRUE(built);
  EXPECT_TRUE(rKeep);
  EXPECT_TRUE(rHolder);
  EXPECT_FALSE(rGone);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"gone.OnDisable", "gone.OnDestroy"}));
  EXPECT_NE(GameObject::Find("fresh"), nullptr);
  EXPECT_FALSE(Scene::Load("missing"));
}

TEST_F(LifecycleTest, FindAndFindObjectOfTypeSeeActiveObjectsOnly) {
  GameObject& a = GameObject::Create("a");
  GameObject& b = GameObject::Create("b");
  b.transform().SetParent(&a.transform());
  auto* rb = b.AddComponent<Recorder>();
  EXPECT_EQ(GameObject::Find("b"), &b);
  EXPECT_EQ(GameObject::Find("a/b"), &b);
  EXPECT_EQ(FindObjectOfType<Recorder>(), rb);
  EXPECT_EQ(a.GetComponentInChildren<Recorder>(), rb);
  b.SetActive(false);
  EXPECT_EQ(GameObject::Find("b"), nullptr);
  EXPECT_EQ(FindObjectOfType<Recorder>(), nullptr);
  EXPECT_EQ(a.GetComponentInChildren<Recorder>(), nullptr);
  // Passing true includes inactive objects, so the component that the plain search has just missed
  // is found again.
  EXPECT_EQ(a.GetComponentInChildren<Recorder>(true), rb);
  EXPECT_EQ(a.GetComponentsInChildren<Recorder>(true).size(), 1u);
}

// A large tree and many roots destroyed in one frame: every queued tree disables (parents before
// children), then is destroyed in the same order, one tree after the other in queue order; the
// roots left keep their order and sibling indices, and roots made meanwhile go last.
TEST_F(LifecycleTest, DestroyingManyRootsAndALargeTreeInOneFrameKeepsOrder) {
  constexpr int Roots = 300, TreeSize = 2000;
  std::vector<GameObject*> roots;
  for (int i = 0; i < Roots; ++i) {
    GameObject& root = GameObject::Create("r" + std::to_string(i));
    root.AddComponent<Recorder>();
    GameObject& child = GameObject::Create("r" + std::to_string(i) + "c");
    child.transform().SetParent(&root.transform());
    child.AddComponent<Recorder>();
    roots.push_back(&root);
  }
  // The tree: ten children an object, breadth first; `preorder` is the depth-first order.
  std::vector<GameObject*> tree;
  for (int i = 0; i < TreeSize; ++i) {
    GameObject& go = GameObject::Create("t" + std::to_string(i));
    // Object i hangs under object (i - 1) / 10: t1 to t10 under t0, t11 to t20 under t1.
    if (i > 0) go.transform().SetParent(&tree[static_cast<size_t>((i - 1) / 10)]->transform());
    go.AddComponent<Recorder>();
    tree.push_back(&go);
  }
  std::vector<std::string> preorder;
  // A std::function, because the lambda calls itself by name. Its order differs from creation
  // order: it starts t0, t1, t11, t111, t1111.
  std::function<void(GameObject&)> walk = [&](GameObject& go) {
    preorder.push_back(go.name());
    for (int i = 0; i < go.transform().childCount(); ++i) walk(go.transform().GetChild(i)->gameObject());
  };
  walk(*tree[0]);
  Application::Step(0.01);
  Journal().clear();

  std::vector<std::string> expected;
  // Queues one destroy and appends the hooks it should cause, so the expected list grows in
  // exactly the order of the Destroy calls.
  auto queue = [&](GameObject& go, const std::vector<std::string>& subtree) {
    Destroy(go);
    for (const auto& name : subtree) expected.push_back(name + ".OnDisable");
    for (const auto& name : subtree) expected.push_back(name + ".OnDestroy");
  };
  // Every third root from the back, the large tree in between, and one root's child alone.
  std::vector<GameObject*> kept;
  for (int i = Roots - 1; i >= 0; --i) {
    // Tested before the root of the same index, so the large tree is queued after r153 and just
    // before r150.
    if (i == Roots / 2) queue(*tree[0], preorder);
    const std::string name = "r" + std::to_string(i);
    if (i % 3 == 0) queue(*roots[static_cast<size_t>(i)], {name, name + "c"});
  }
  queue(roots[1]->transform().GetChild(0)->gameObject(), {"r1c"});
  for (int i = 0; i < Roots; ++i)
    if (i % 3 != 0) kept.push_back(roots[static_cast<size_t>(i)]);
  // A child made a root while the destroys wait goes after the roots there were.
  GameObject& moved = roots[2]->transform().GetChild(0)->gameObject();
  // r2c leaves r2 and becomes the last root, which is why it is appended to the kept list after
  // the loop.
  moved.transform().SetParent(nullptr);
  kept.push_back(&moved);

  Application::Step(0.01);
  std::vector<std::string> destroyHooks;
  for (const auto& entry : Journal())
    if (entry.ends_with(".OnDisable") || entry.ends_with(".OnDestroy")) destroyHooks.push_back(entry);
  EXPECT_EQ(destroyHooks, expected);
  EXPECT_EQ(Scene::roots(), kept);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i]->transform().GetSiblingIndex(), static_cast<int>(i));
  // A third of 300 roots goes, leaving 200 with a child each, 400 objects; less r1c that is 399.
  // Moving r2c does not change the count.
  EXPECT_EQ(Scene::objectCount(), 2u * (Roots - Roots / 3) - 1) << "the kept roots and their children but r1c";

  // Moving a root after removals, and removing the last one, keep the rest in place.
  kept.back()->transform().SetAsFirstSibling();
  // Applies the same move to the expected list: the last entry goes to the front and the others
  // shift back by one.
  std::rotate(kept.begin(), kept.end() - 1, kept.end());
  EXPECT_EQ(Scene::roots(), kept);
  DestroyImmediate(*kept.back());
  kept.pop_back();
  // The destroy must come before the erase, which changes what index 5 refers to. After the
  // rotation the list starts r2c, r1, r2, r4, r5, r7, so r7 is removed from the middle.
  DestroyImmediate(*kept[5]);
  kept.erase(kept.begin() + 5);
  GameObject& last = GameObject::Create("last");
  kept.push_back(&last);
  EXPECT_EQ(Scene::roots(), kept);
  EXPECT_EQ(last.transform().GetSiblingIndex(), static_cast<int>(kept.size()) - 1);
}

}  // namespace

// Types that declare some of the per-frame hooks, with each access a component may give them.
class UpdatesOnly : public Script {
 public:
  void Update() override { Journal().push_back(gameObject().name() + ".Update"); }
};
class PrivateHooks : public Script {
  void FixedUpdate() override { Journal().push_back(gameObject().name() + ".FixedUpdate"); }
  void OnGUI() override { Journal().push_back(gameObject().name() + ".OnGUI"); }
};
class InheritsUpdate final : public UpdatesOnly {};
class NoFrameHooks : public Script {
 public:
  // Start is not one of the per-frame hooks, so the type's mask is zero, yet the start step must
  // still call it.
  void Start() override { Journal().push_back(gameObject().name() + ".Start"); }
};
ORVANE_REGISTER_COMPONENT(UpdatesOnly);
ORVANE_REGISTER_COMPONENT(PrivateHooks);

static_assert(Behaviour::HooksOf<NoFrameHooks>() == 0);
static_assert(Behaviour::HooksOf<UpdatesOnly>() == Behaviour::UpdateHook);
static_assert(Behaviour::HooksOf<InheritsUpdate>() == Behaviour::UpdateHook);
static_assert(Behaviour::HooksOf<PrivateHooks>() == (Behaviour::FixedUpdateHook | Behaviour::OnGUIHook),
              "a private declaration cannot be seen, and so counts as declared");

// The passes walk only behaviours whose type declares the hook, yet each hook still runs exactly
// where it is declared: public, private, inherited, on a clone made through the registry, and on
// a behaviour made outside AddComponent<T> (which keeps every hook).
TEST_F(LifecycleTest, PerFrameHooksRunWhereverTheTypeDeclaresThem) {
  GameObject& u = GameObject::Create("u");
  u.AddComponent<UpdatesOnly>();
  GameObject& p = GameObject::Create("p");
  p.AddComponent<PrivateHooks>();
  GameObject& i = GameObject::Create("i");
  i.AddComponent<InheritsUpdate>();
  GameObject& n = GameObject::Create("n");
  n.AddComponent<NoFrameHooks>();
  GameObject& made = GameObject::Create("made");
  // Passed as a plain Component pointer, so AddComponent does not get the concrete type that the
  // hook mask is worked out from.
  made.AddComponent(std::unique_ptr<Component>(new UpdatesOnly()));
  Instantiate(u).name("uc");
  Instantiate(p).name("pc");
  Application::Step(0.01);
  // Start leads although "n" was made fourth, because steps run one after the other over all
  // objects. Within each, the order is that of creation, with the clones last.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"n.Start", "u.Update", "i.Update", "made.Update", "uc.Update",
                                                 "p.OnGUI", "pc.OnGUI"}));
  Journal().clear();
  Application::Step(0.01);  // the first physics step
  EXPECT_EQ(Journal(), (std::vector<std::string>{"p.FixedUpdate", "pc.FixedUpdate", "u.Update", "i.Update",
                                                 "made.Update", "uc.Update", "p.OnGUI", "pc.OnGUI"}));
}

// Whether a behaviour runs is decided when its state changes: a change made during a pass holds
// for the rest of that pass (and later ones), in either direction.
TEST_F(LifecycleTest, StateChangedDuringAPassHoldsForTheRestOfIt) {
  GameObject& a = GameObject::Create("a");
  auto* m = a.AddComponent<Mutator>();
  GameObject& parent = GameObject::Create("parent");
  GameObject& b = GameObject::Create("b");
  // b is switched through its parent's active state and c through its own enabled flag, so both
  // ways of stopping a behaviour are covered.
  b.transform().SetParent(&parent.transform());
  b.AddComponent<Recorder>();
  GameObject& c = GameObject::Create("c");
  auto* rc = c.AddComponent<Recorder>();
  Application::Step(0.01);

  m->onUpdate = [&] { parent.SetActive(false); rc->enabled(false); };
  Journal().clear();
  Application::Step(0.01);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.Update", "b.OnDisable", "c.OnDisable"}));

  m->onUpdate = [&] { parent.SetActive(true); rc->enabled(true); };
  Journal().clear();
  Application::Step(0.01);
  // Unlike a newly added component, these have already started, so they get no second Start and
  // join the same pass, right after the callback that enabled them.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a.Update", "b.OnEnable", "c.OnEnable", "b.Update", "c.Update",
                                                 "b.OnGUI", "c.OnGUI"}));
}
