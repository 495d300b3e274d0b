#pragma once
// Script: the base of components written for the frame loop. Adds frame routines and delayed
// calls by name to Behaviour.
//
//   class Wheel : public Script {
//     void Start() override { StartCoroutine(Spin()); InvokeRepeating("Play", 0, 0.2f); }
//     Routine Spin() { co_await WaitForSeconds{1}; ... }
//   public:
//     void Play();
//   };
//   ORVANE_INVOKABLE(Wheel, Play);   // in the .cpp: Play may be called by name
//
// Routines end when the component is destroyed or its object deactivated; delayed calls end when
// it is destroyed or cancelled (they keep firing while it is disabled, as scene code expects).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/loop/Routine.h"
#include "engine/platform/Export.h"

namespace Engine {

class Script;
struct RoutineEntry;

// Names a started routine, for StopCoroutine. Empty when the start was refused.
struct ORVANE_API RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// Operations of component types that may be called by name (delayed calls, page messages).
class ORVANE_API InvokeTable {
 public:
  using Operation = std::function<void(Script&)>;
  template <class T>
  static bool Register(std::string name, void (T::*method)()) {
    return Register(std::move(name), [](Script& s) { return dynamic_cast<T*>(&s) != nullptr; },
                    [method](Script& s) { (static_cast<T&>(s).*method)(); });
  }
  static bool Register(std::string name, std::function<bool(Script&)> accepts, Operation operation);
  // The operation of that name for this component's type (or a base type), or empty.
  static Operation Find(Script& script, std::string_view name);
};

class ORVANE_API Script : public Behaviour {
 public:
  ~Script() override;

  // Starts the routine; it runs at once up to its first wait. Refused (logged, empty handle) when
  // the object is inactive or the routine is empty.
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(RoutineHandle handle);
  void StopAllCoroutines();
  // Routines of this component that have not ended.
  size_t runningRoutines() const { return routines_.size(); }

  // Calls the operation `name` after `delay` seconds of game time.
  void Invoke(std::string_view name, float delay);
  // Calls it after `delay`, then every `rate` seconds.
  void InvokeRepeating(std::string_view name, float delay, float rate);
  void CancelInvoke();
  void CancelInvoke(std::string_view name);
  bool IsInvoking(std::string_view name) const;
  bool IsInvoking() const;

 protected:
  void OnDeactivateInternal() override { StopAllCoroutines(); }
  void OnExitInternal() override;

 private:
  friend class RoutineScheduler;
  std::vector<RoutineEntry*> routines_;
  bool callsDropped_ = false;  // on its way out: its delayed calls count as cancelled
};

}  // namespace Engine

#define ORVANE_INVOKABLE_CONCAT2(a, b) a##b
#define ORVANE_INVOKABLE_CONCAT(a, b) ORVANE_INVOKABLE_CONCAT2(a, b)
// Lets `Type::Method()` be called by name through Invoke / InvokeRepeating / page messages.
#define ORVANE_INVOKABLE(Type, Method)                                                      \
  static const bool ORVANE_INVOKABLE_CONCAT(orvaneInvokable_, __LINE__) [[maybe_unused]] = \
      ::Engine::InvokeTable::Register<Type>(#Method, &Type::Method)
