// A test module with several kinds of static methods; its "Math" type and one more "Entry"
// method are registered from a second file (ModuleAMath.cpp).
#include <stdexcept>
#include <string>

#include "engine/code/ModuleApi.h"

namespace {
int runCount = 0;  // per loaded copy of the module
}

struct Entry {
  static void Run() { ++runCount; }
  static Engine::ModuleValue RunCount(const Engine::ModuleArgs&) { return runCount; }
  // Counts its arguments into runCount, whatever they are.
  static void Record(const Engine::ModuleArgs& args) { runCount += static_cast<int>(args.size()); }
  static std::string Name() { return "TestModule entry"; }
  static std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  }
  static void Fail() { throw std::runtime_error("TestModule: failing on purpose"); }
};

ORVANE_MODULE("TestModule")
ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)
ORVANE_STATIC_METHOD("Entry", "RunCount", &Entry::RunCount)
ORVANE_STATIC_METHOD("Entry", "Record", &Entry::Record)
ORVANE_STATIC_METHOD("Entry", "Name", &Entry::Name)
ORVANE_STATIC_METHOD("Entry", "Repeat", &Entry::Repeat)
ORVANE_STATIC_METHOD("Entry", "Fail", &Entry::Fail)
