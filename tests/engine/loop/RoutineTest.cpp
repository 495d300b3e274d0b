/*
 * Drives coroutines started on a Script component frame by frame and checks when they run, wait,
 * resume and are destroyed. A test makes a Host and starts a Routine, which runs inside
 * StartCoroutine up to its first real wait; Application::Step then lets the waits come due.
 * Results come back through references to the test's own variables, and Counted locals show
 * whether a coroutine's frame is gone. The budget tests replace the clock, so the work done in one
 * frame does not depend on the machine's speed.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"

using namespace Engine;
using EngineTest::Journal;

namespace {

class RoutineTest : public EngineTest::EngineFixture {};

// Counts live instances: proves frame locals are destroyed with their routine.
struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  // Copies have to count as well, because their destructors lower the count and would otherwise
  // take it below the true number.
  Counted(const Counted&) { ++alive; }
  ~Counted() { --alive; }
};

class Host : public Script {};

// Tests need both results: routines start on the component, while destroying and deactivating go
// through the object.
GameObject& MakeHost(Host** host) {
  GameObject& go = GameObject::Create("host");
  *host = go.AddComponent<Host>();
  return go;
}

// The frame keeps log as a reference, so the vector must live as long as the routine. The same
// holds for the other routines here that take references.
Routine Steps(std::vector<std::string>& log) {
  log.push_back("begin");
  co_await NextFrame{};
  log.push_back("frame");
  co_await WaitForSeconds{1.0f};
  log.push_back("seconds");
}

TEST_F(RoutineTest, RunsAtOnceToFirstWaitThenByFramesAndSeconds) {
  Host* h;
  MakeHost(&h);
  std::vector<std::string> log;
  h->StartCoroutine(Steps(log));
  EXPECT_EQ(log, std::vector<std::string>{"begin"});
  Application::Step(0.25);
  EXPECT_EQ(log.size(), 2u);
  Application::StepFrames(3, 0.25);  // t = 1.0 s after the wait began at 0.25: not yet
  EXPECT_EQ(log.size(), 2u);
  // The fifth step reaches 1.25 s, one second after the wait began. Quarter seconds are exact in
  // binary, so rounding cannot move the resume to another frame.
  Application::Step(0.25);
  EXPECT_EQ(log.back(), "seconds");
  EXPECT_EQ(h->runningRoutines(), 0u);
}

TEST_F(RoutineTest, WaitUntilTestsAtOnceThenEachFrame) {
  Host* h;
  MakeHost(&h);
  bool flag = false;
  int tests = 0;
  bool done = false;
  // The lambda takes references as parameters and captures nothing: parameters are stored in the
  // coroutine's frame, but captures live in the lambda object, a temporary that is gone after this
  // statement while the routine still waits.
  h->StartCoroutine([](bool& flag, int& tests, bool& done) -> Routine {
    co_await WaitUntil{[&] { ++tests; return flag; }};
    done = true;
  }(flag, tests, done));
  EXPECT_EQ(tests, 1);
  Application::StepFrames(3, 0.01);
  EXPECT_EQ(tests, 4);
  EXPECT_FALSE(done);
  flag = true;
  Application::Step(0.01);
  EXPECT_TRUE(done);
}

Routine Inner(std::vector<std::string>& log, bool wait) {
  log.push_back("inner begin");
  if (wait) co_await NextFrame{};
  log.push_back("inner end");
}

Routine Outer(std::vector<std::string>& log, bool wait) {
  log.push_back("outer begin");
  co_await Inner(log, wait);
  log.push_back("outer end");
}

TEST_F(RoutineTest, AwaitingAnotherRoutine) {
  Host* h;
  MakeHost(&h);
  std::vector<std::string> log;
  h->StartCoroutine(Outer(log, true));
  EXPECT_EQ(log, (std::vector<std::string>{"outer begin", "inner begin"}));
  Application::Step(0.01);
  // The end of Inner resumes Outer within the same step, so awaiting a routine costs no extra
  // frame.
  EXPECT_EQ(log, (std::vector<std::string>{"outer begin", "inner begin", "inner end", "outer end"}));
  log.clear();
  h->StartCoroutine(Outer(log, false));
  EXPECT_EQ(log.size(), 4u) << "a routine that never waits completes within the call";
}

// Nests n + 1 coroutines; even Deep(0) is one, as its body contains co_await, and it ends without
// waiting. For 20000 all of them finish inside StartCoroutine, so resuming each awaiter by an
// ordinary nested call would pile up on the native stack.
Routine Deep(int n) {
  if (n > 0) co_await Deep(n - 1);
}

TEST_F(RoutineTest, ManySynchronousNestedCompletionsDoNotOverflowTheStack) {
  Host* h;
  MakeHost(&h);
  h->StartCoroutine(Deep(20000));
  EXPECT_EQ(h->runningRoutines(), 0u);
}

// The local lives across the wait, so it is part of the frame and dies only with it. The condition
// stays false, so resumed would be set only if a stopped routine were wrongly run on.
Routine HoldsCounted(bool& resumed) {
  Counted local;
  co_await WaitUntil{[] { return false; }};
  resumed = true;
}

TEST_F(RoutineTest, DestroyingTheComponentDestroysItsFramesAndTheirLocals) {
  Host* h;
  GameObject& go = MakeHost(&h);
  bool resumed = false;
  h->StartCoroutine(HoldsCounted(resumed));
  static std::vector<std::string> log;
  h->StartCoroutine(Outer(log, true));  // nested, waiting
  EXPECT_EQ(Counted::alive, 1);
  Application::Step(0.01);
  DestroyImmediate(go);
  EXPECT_EQ(Counted::alive, 0);
  Application::Step(0.01);
  EXPECT_FALSE(resumed);
  EXPECT_EQ(RoutineScheduler::count(), 0u);
}

TEST_F(RoutineTest, DeactivatingStopsRoutinesAndInactiveObjectsRefuseNewOnes) {
  Host* h;
  GameObject& go = MakeHost(&h);
  bool resumed = false;
  h->StartCoroutine(HoldsCounted(resumed));
  go.SetActive(false);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_FALSE(h->StartCoroutine(HoldsCounted(resumed)));
  EXPECT_EQ(Counted::alive, 0) << "a refused routine's frame is destroyed unstarted";
}

TEST_F(RoutineTest, StopCoroutineAndStopAll) {
  Host* h;
  MakeHost(&h);
  bool a = false, b = false;
  RoutineHandle ha = h->StartCoroutine(HoldsCounted(a));
  h->StartCoroutine(HoldsCounted(b));
  EXPECT_EQ(Counted::alive, 2);
  h->StopCoroutine(ha);
  EXPECT_EQ(Counted::alive, 1);
  h->StopAllCoroutines();
  EXPECT_EQ(Counted::alive, 0);
}

TEST_F(RoutineTest, RoutineThatStopsItselfEndsAfterItSuspends) {
  Host* h;
  MakeHost(&h);
  int after = 0;
  h->StartCoroutine([](Host* h, int& after) -> Routine {
    Counted local;
    // Called from the running routine, while StartCoroutine is still on the stack. Its frame
    // cannot be destroyed under the code it is executing, so the routine goes on to the co_await
    // and ends there, before after is raised.
    h->StopAllCoroutines();
    co_await NextFrame{};
    ++after;
  }(h, after));
  Application::StepFrames(2, 0.01);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(Counted::alive, 0);
}

TEST_F(RoutineTest, ExceptionEndsRoutineChainAndIsLogged) {
  Host* h;
  MakeHost(&h);
  std::vector<std::string> messages;
  int sink = Log::AddSink([&](const LogEntry& e) {
    if (e.type == LogType::Exception) messages.push_back(e.message);
  });
  bool outerContinued = false;
  h->StartCoroutine([](bool& outerContinued) -> Routine {
    co_await []() -> Routine {
      co_await NextFrame{};
      throw std::runtime_error("inner failed");
    }();
    outerContinued = true;
  }(outerContinued));
  Application::Step(0.01);
  // The sink writes to messages by reference, so it has to be removed before messages goes away.
  Log::RemoveSink(sink);
  EXPECT_FALSE(outerContinued);
  // A single entry: the exception ends two routines but is logged once.
  EXPECT_EQ(messages, std::vector<std::string>{"inner failed"});
  EXPECT_EQ(h->runningRoutines(), 0u);
}

struct DoneOperation : AsyncOperation {
  bool isDone() const override { return true; }
};

TEST_F(RoutineTest, CompletedOperationsContinueAtOnceWithinTheFrameBudget) {
  // A budget clock that moves 1 ms each time it is read: about 8 completions fit in 8 ms.
  double fake = 0;
  Application::SetBudgetClock([&] { return fake += 0.001; });
  Host* h;
  MakeHost(&h);
  DoneOperation op;
  int walked = 0;
  h->StartCoroutine([](DoneOperation& op, int& walked) -> Routine {
    for (int i = 0; i < 100; ++i) {
      co_await op;
      ++walked;
    }
  }(op, walked));
  EXPECT_GT(walked, 0);
  EXPECT_LT(walked, 12) << "the budget ends the run of completions";
  int firstFrame = walked;
  int frames = 0;
  // The limit on frames turns a routine that never finishes into a failed check instead of an
  // endless loop.
  while (walked < 100 && frames < 100) {
    Application::Step(0.01);
    ++frames;
  }
  EXPECT_EQ(walked, 100);
  EXPECT_GT(frames, 5) << "work spread over frames";
  // With 8 completions in the first run the limit is 100 / 8 + 3 = 15 frames. The max avoids
  // dividing by zero when nothing was walked, since a failed EXPECT does not end the test.
  EXPECT_LT(frames, 100 / std::max(firstFrame, 1) + 3) << "but each frame takes a run of them";

  // With a clock that never moves, everything completes within the start call.
  Application::SetBudgetClock([] { return 0.0; });
  walked = 0;
  h->StartCoroutine([](DoneOperation& op, int& walked) -> Routine {
    for (int i = 0; i < 10000; ++i) {
      co_await op;
      ++walked;
    }
  }(op, walked));
  EXPECT_EQ(walked, 10000);
}

TEST_F(RoutineTest, DoneOperationAwaitedAfterTheBudgetWaitsForTheNextFrame) {
  // Every read of this clock is a second later: the budget is always spent.
  double fake = 0;
  Application::SetBudgetClock([&] { return fake += 1.0; });
  struct Starter : Script {
    DoneOperation op;
    bool started = false, resumed = false;
    void Update() override {
      // exchange returns the old value, so only the first Update starts a routine.
      if (std::exchange(started, true)) return;
      StartCoroutine([](Starter& s) -> Routine {
        co_await s.op;
        s.resumed = true;
      }(*this));
    }
  };
  auto* s = GameObject::Create("s").AddComponent<Starter>();
  Application::Step(0.01);  // start step, Update starts the routine, the resume pass follows
  EXPECT_TRUE(s->started);
  EXPECT_FALSE(s->resumed) << "not in the resume pass of the frame whose budget is spent";
  Application::Step(0.01);
  EXPECT_TRUE(s->resumed);
}

TEST_F(RoutineTest, PendingOperationResumesInTheFrameItCompletes) {
  struct Flag : AsyncOperation {
    bool done = false;
    bool isDone() const override { return done; }
  };
  Host* h;
  MakeHost(&h);
  Flag op;
  bool resumed = false;
  h->StartCoroutine([](Flag& op, bool& resumed) -> Routine {
    co_await op;
    resumed = true;
  }(op, resumed));
  Application::Step(0.01);
  EXPECT_FALSE(resumed);
  // Completes the operation inside the frame, in a phase that comes before the routines are
  // resumed, so the same Step has to resume the awaiter.
  Application::SetPhaseHandler(FramePhase::PollTransfers, [&] { op.done = true; });
  Application::Step(0.01);
  Application::SetPhaseHandler(FramePhase::PollTransfers, {});
  EXPECT_TRUE(resumed);
}

// An answer that a later routine hands over (a transfer's callback, say) reaches a routine that
// was passed over earlier in the same pass within that frame, not one frame later.
TEST_F(RoutineTest, OperationCompletedByALaterRoutineResumesItsAwaiterInTheSameFrame) {
  struct Flag : AsyncOperation {
    bool done = false;
    bool isDone() const override { return done; }
  };
  Host* h;
  MakeHost(&h);
  // The frame's budget never runs out here: a slow or busy machine (qemu) must not decide the pass.
  Application::SetBudgetClock([] { return 0.0; });
  Flag answer;
  std::vector<std::string> log;
  h->StartCoroutine([](Flag& answer, std::vector<std::string>& log) -> Routine {
    co_await answer;  // started first: judged first in each pass
    log.push_back("answered in frame " + std::to_string(Time::frameCount()));
  }(answer, log));
  h->StartCoroutine([](Flag& answer, std::vector<std::string>& log) -> Routine {
    // This wait moves the delivery into a resume pass. Without it, done would be set during
    // StartCoroutine, before any pass had gone over the first routine.
    co_await NextFrame{};
    log.push_back("delivered in frame " + std::to_string(Time::frameCount()));
    answer.done = true;
  }(answer, log));
  Application::Step(0.01);
  ASSERT_EQ(log.size(), 2u);
  // After Step, frameCount still gives the frame just run, so both entries must carry that number.
  EXPECT_EQ(log[0], "delivered in frame " + std::to_string(Time::frameCount()));
  EXPECT_EQ(log[1], "answered in frame " + std::to_string(Time::frameCount()));
}

}  // namespace
