#pragma once
// Shared by the engine tests: a fresh engine per test on the manual clock, and a component that
// records every hook it receives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/loop/Scheduler.h"
#include "engine/loop/Script.h"
#include "engine/loop/Time.h"
#include "engine/platform/Log.h"

namespace EngineTest {

// The order of everything recorded in one test.
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Application::Reset();
    Engine::Application::UseManualClock();
    Engine::Log::SetStderrMinimum(Engine::LogType::Error);
    Journal().clear();
  }
  void TearDown() override {
    Engine::Application::Reset();
    Engine::Application::SetBudgetClock({});
    Engine::Application::SetFrameBudget(0.008);
    Engine::Log::SetStderrMinimum(Engine::LogType::Log);
  }
};

// Records each hook as "<name>.<Hook>".
class Recorder : public Engine::Script {
 public:
  bool recordFixed = false;  // physics steps depend on the step size; most tests leave them out
  void Awake() override { Journal().push_back(Tag() + ".Awake"); }
  void OnEnable() override { Journal().push_back(Tag() + ".OnEnable"); }
  void Start() override { Journal().push_back(Tag() + ".Start"); }
  void Update() override { Journal().push_back(Tag() + ".Update"); }
  void FixedUpdate() override {
    if (recordFixed) Journal().push_back(Tag() + ".FixedUpdate");
  }
  void OnGUI() override { Journal().push_back(Tag() + ".OnGUI"); }
  void OnDisable() override { Journal().push_back(Tag() + ".OnDisable"); }
  void OnDestroy() override { Journal().push_back(Tag() + ".OnDestroy"); }
  std::string Tag() const { return gameObject().name(); }
};

}  // namespace EngineTest
