/*
 * Checks that component services are found or created on demand, that they live across scene
 * loads, and that a destroyed one is replaced. The tests get a service through Instance(), change
 * the scene by destroying objects, loading a scene or stepping a frame, and then ask Instance()
 * again. Destroy and DestroySelf only mark an object until the next Application::Step, so several
 * tests look both before and after that step. Ref handles tell whether an object still exists
 * without touching it. The last test covers the plain Singleton, which has no scene object and is
 * ended by Release().
 */
#include <gtest/gtest.h>

#include "launcher/util/DontDestroy.h"
#include "launcher/util/MonoSingleton.h"
#include "launcher/util/Singleton.h"
#include "support/EngineFixture.h"

using namespace Engine;

namespace Orvane::Test {

// Counts its Init and Dispose calls per instance, so a fresh instance is told from an old one by
// inits being 1 again.
class ServiceA : public MonoSingleton<ServiceA> {
 public:
  int inits = 0;
  int disposals = 0;
  void Dispose() override { ++disposals; }

 protected:
  void Init() override { ++inits; }
};

// A second service type, needed to show that two services share one Boot object.
class ServiceB : public MonoSingleton<ServiceB> {};

// Declares its own creation step: the base's is replaced.
class OwnAwake : public MonoSingleton<OwnAwake> {
 public:
  bool awoke = false;

 protected:
  void Awake() override { awoke = true; }
};

class SingletonTest : public EngineTest::EngineFixture {};

TEST_F(SingletonTest, FirstInstanceCreatesObjectNamedAfterTypeUnderBoot) {
  // The scene must start without a Boot, or the test could not show that Instance() creates it.
  ASSERT_EQ(GameObject::Find("Boot"), nullptr);
  ServiceA* a = ServiceA::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->gameObject().name(), "ServiceA") << "simple name, no namespace";
  GameObject* boot = GameObject::Find("Boot");
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(a->transform().parent(), &boot->transform());
  EXPECT_EQ(a->inits, 1);
  EXPECT_EQ(ServiceA::Instance(), a);

  ServiceB* b = ServiceB::Instance();
  EXPECT_EQ(b->transform().parent(), &boot->transform()) << "a second service joins the same Boot";
  // Both services hang under Boot, so one root means that no second Boot and no loose service
  // object was made.
  EXPECT_EQ(Scene::roots().size(), 1u);
}

TEST_F(SingletonTest, ExistingComponentInSceneIsFoundAndNothingIsCreated) {
  GameObject& holder = GameObject::Create("holder");
  auto* placed = holder.AddComponent<ServiceA>();
  // Counted after the holder is made, so the comparison sees only what Instance() itself would
  // add.
  size_t before = Scene::objectCount();
  EXPECT_EQ(ServiceA::Instance(), placed);
  EXPECT_EQ(Scene::objectCount(), before);
  EXPECT_EQ(GameObject::Find("Boot"), nullptr);
}

TEST_F(SingletonTest, TwoInstancesBothLiveAndTheFirstCreatedIsRegistered) {
  auto* first = GameObject::Create("one").AddComponent<ServiceA>();
  auto* second = GameObject::Create("two").AddComponent<ServiceA>();
  // The handles are taken before the scene load; the raw pointers could not be tested afterwards.
  Ref<ServiceA> r1(first), r2(second);
  EXPECT_EQ(ServiceA::Instance(), first);
  EXPECT_EQ(second->inits, 1) << "every instance runs Init";
  Scene::Load([] {});
  EXPECT_TRUE(r1);
  EXPECT_TRUE(r2) << "every instance survives scene loads";
}

TEST_F(SingletonTest, DestroySelfDisposesAndTheNextInstanceIsFresh) {
  ServiceA* a = ServiceA::Instance();
  Ref<ServiceA> old(a);
  a->DestroySelf();
  // Read before the step: Dispose runs inside DestroySelf, while the component still exists to be
  // asked.
  EXPECT_EQ(a->disposals, 1);
  Application::Step(0.01);
  EXPECT_FALSE(old);
  ServiceA* fresh = ServiceA::Instance();
  EXPECT_NE(fresh, nullptr);
  EXPECT_TRUE(Ref<ServiceA>(fresh));
  EXPECT_EQ(fresh->inits, 1);
}

TEST_F(SingletonTest, InstanceInTheFrameOfDestroySelfIsALiveOne) {
  ServiceA* a = ServiceA::Instance();
  Ref<ServiceA> old(a);
  a->DestroySelf();
  ServiceA* fresh = ServiceA::Instance();  // same frame: the old object still exists, marked
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh, a);
  EXPECT_EQ(ServiceA::Instance(), fresh);
  Ref<ServiceA> kept(fresh);
  Application::Step(0.01);
  EXPECT_FALSE(old);
  EXPECT_TRUE(kept) << "the instance handed out outlives the frame";
  EXPECT_EQ(ServiceA::Instance(), fresh);
  EXPECT_EQ(fresh->transform().parent(), &GameObject::Find("Boot")->transform());
}

TEST_F(SingletonTest, ComponentsMarkedForDestructionAreNotFound) {
  // Marked in several ways: the component itself, its object, an ancestor of its object.
  auto* own = GameObject::Create("own").AddComponent<ServiceA>();
  GameObject& parent = GameObject::Create("parent");
  // Only the parent is marked below, so this component is passed over only if the lookup also
  // considers the ancestors of its object.
  GameObject& child = GameObject::Create("child");
  child.transform().SetParent(&parent.transform(), false);
  child.AddComponent<ServiceA>();
  auto* object = GameObject::Create("object").AddComponent<ServiceA>();
  Ref<ServiceA> placed(GameObject::Create("placed").AddComponent<ServiceA>());
  ASSERT_EQ(ServiceA::Instance(), own);

  Destroy(*own);
  Destroy(parent);
  Destroy(object->gameObject());
  EXPECT_EQ(ServiceA::Instance(), placed.Get()) << "the live one in the scene is taken";
  Application::Step(0.01);
  EXPECT_TRUE(placed);
  EXPECT_EQ(ServiceA::Instance(), placed.Get());

  // With none left live, a new one is made, under a "Boot" that is not itself going.
  GameObject& boot = GameObject::Create("Boot");
  // Service and Boot are both marked but still in the scene here. Reusing either would lose the
  // new service at the next step, which madeRef would show.
  placed->DestroySelf();
  Destroy(boot);
  ServiceA* made = ServiceA::Instance();
  ASSERT_NE(made, placed.Get());
  Ref<ServiceA> madeRef(made);
  Application::Step(0.01);
  ASSERT_TRUE(madeRef);
  EXPECT_EQ(ServiceA::Instance(), made);
  EXPECT_EQ(made->gameObject().name(), "ServiceA");
}

TEST_F(SingletonTest, InstanceDestroyedOtherwiseIsReplaced) {
  ServiceA* a = ServiceA::Instance();
  // Bypasses DestroySelf, so the singleton is not told through its own method that the registered
  // instance is gone.
  DestroyImmediate(a->gameObject());
  ServiceA* fresh = ServiceA::Instance();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->gameObject().name(), "ServiceA");
}

TEST_F(SingletonTest, SubclassWithOwnCreationStepIsStillFound) {
  OwnAwake* o = OwnAwake::Instance();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->awoke);
  EXPECT_EQ(OwnAwake::Instance(), o);
}

TEST_F(SingletonTest, BootAndServicesSurviveSceneLoads) {
  Ref<ServiceA> a(ServiceA::Instance());
  // The control: an ordinary object must vanish, or the survival of the services would prove
  // nothing about the load.
  GameObject& plain = GameObject::Create("plain");
  Ref<GameObject> rp(&plain);
  Scene::Load([] {});
  EXPECT_TRUE(a);
  EXPECT_NE(GameObject::Find("Boot"), nullptr);
  EXPECT_FALSE(rp);
}

TEST_F(SingletonTest, DontDestroyMarksItsObjectOnItsFirstFrame) {
  GameObject& go = GameObject::Create("kept");
  go.AddComponent<DontDestroy>();
  Ref<GameObject> r(&go);
  // One frame has to pass before the load, because the component marks its object on its first
  // frame and not when it is added.
  Application::Step(0.01);
  Scene::Load([] {});
  EXPECT_TRUE(r);
}

struct Plain : Singleton<Plain> {
  static inline int inits = 0;
  void Init() override { ++inits; }
};

TEST(PlainSingletonTest, ReleaseThenInstanceMakesANewObjectAndCallsInitAgain) {
  // The counter is static and outlives the instances, so a repeated run in one process has to
  // start it from zero.
  Plain::inits = 0;
  auto first = Plain::Instance();
  EXPECT_EQ(Plain::Instance(), first);
  EXPECT_EQ(Plain::inits, 1);
  Plain::Release();
  auto second = Plain::Instance();
  EXPECT_NE(second, first);
  EXPECT_EQ(Plain::inits, 2);
  Plain::Release();
}

}  // namespace Orvane::Test
