#pragma once
// What a hot-update module includes to make itself known to the launcher. Header-only: a module
// needs nothing from liborvane.so to register (it links liborvane.so only for the launcher's own
// services).
//
//   #include "engine/code/ModuleApi.h"
//
//   struct Entry {
//     static void Run();
//     static int Add(int a, int b);
//   };
//
//   ORVANE_MODULE("HotUpdate")                           // once per module: its assembly name
//   ORVANE_STATIC_METHOD("Entry", "Run", &Entry::Run)    // any number, in any source file
//   ORVANE_STATIC_METHOD("Entry", "Add", &Entry::Add)
//
// A registered static method may have the form
//   void()                            called with no arguments
//   void(const ModuleArgs&)           gets the caller's arguments as they are
//   ModuleValue(const ModuleArgs&)    same, and returns a value
//   R(A1, A2, ...)                    typed: each argument is taken out of the array by
//                                     std::any_cast to the parameter's type (a std::string
//                                     parameter also takes a const char*); a wrong count or
//                                     type throws std::invalid_argument. A non-void R is
//                                     returned inside the ModuleValue.
// Overloaded functions need a cast to pick one: static_cast<void (*)(int)>(&Entry::Run).
//
// Binary contract: the module exports one extern "C" function, `orvane_module_table`, that
// returns its table. The table's first field is the ABI version the module was built for; the
// loader reads only that field before it trusts the rest, and refuses another version. Everything
// past it uses C++ types (std::any, std::vector), so a module must be built with the same compiler
// and standard library as the launcher, which the ABI version stands for.
//
// Registration runs in the module's static initialisers, into a registry reached through a
// function-local static, so it does not depend on the order of translation units. The registry
// and the call adapters have hidden visibility: two modules loaded side by side (or the launcher
// itself, which includes this header) never share them.

#include <any>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The module ABI version. Raise it whenever the table below or the argument types change.
// (A test module defines it to fake a future version.)
#ifndef ORVANE_MODULE_ABI_VERSION
#define ORVANE_MODULE_ABI_VERSION 1
#endif

#define ORVANE_MODULE_HIDDEN __attribute__((visibility("hidden")))

namespace Engine {

using ModuleArgs = std::vector<std::any>;
using ModuleValue = std::any;

inline constexpr uint32_t ModuleAbiVersion = ORVANE_MODULE_ABI_VERSION;

}  // namespace Engine

extern "C" {

// One registered static method.
struct OrvaneModuleMethod {
  const char* typeName;    // "Entry"
  const char* methodName;  // "Run"
  // Calls the method; `self` is this entry (for error texts), `args` the caller's arguments.
  Engine::ModuleValue (*invoke)(const OrvaneModuleMethod& self, const Engine::ModuleArgs& args);
};

// The module's registration table, valid for the life of the module.
struct OrvaneModuleTable {
  uint32_t abiVersion;                // always the first field: ORVANE_MODULE_ABI_VERSION
  const char* assemblyName;           // ORVANE_MODULE's argument
  const OrvaneModuleMethod* methods;  // in registration order
  size_t methodCount;
};

}  // extern "C"

namespace Engine {

// The one symbol the loader looks up; defined by ORVANE_MODULE.
inline constexpr const char* ModuleTableSymbol = "orvane_module_table";
using ModuleTableFunction = const OrvaneModuleTable* (*)();

}  // namespace Engine

namespace Engine::ModuleRegistration {

struct ORVANE_MODULE_HIDDEN Registry {
  std::vector<OrvaneModuleMethod> methods;
  OrvaneModuleTable table{};
};

ORVANE_MODULE_HIDDEN inline Registry& ThisModule() {
  static Registry registry;
  return registry;
}

ORVANE_MODULE_HIDDEN inline const OrvaneModuleTable* Table(const char* assemblyName) {
  Registry& registry = ThisModule();
  registry.table.abiVersion = ModuleAbiVersion;
  registry.table.assemblyName = assemblyName;
  registry.table.methods = registry.methods.data();
  registry.table.methodCount = registry.methods.size();
  return &registry.table;
}

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
};
template <typename R, typename... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

// The argument at `index` as the parameter type T asks (by value; a const reference parameter
// binds to the copy for the length of the call).
template <typename T>
ORVANE_MODULE_HIDDEN std::remove_cvref_t<T> Argument(const OrvaneModuleMethod& self,
                                                     const ModuleArgs& args, size_t index) {
  using Value = std::remove_cvref_t<T>;
  static_assert(!std::is_lvalue_reference_v<T> || std::is_const_v<std::remove_reference_t<T>>,
                "module method parameters are values or const references");
  if (const Value* value = std::any_cast<Value>(&args[index])) return *value;
  if constexpr (std::is_same_v<Value, std::string>) {
    if (const char* const* text = std::any_cast<const char*>(&args[index]))
      return *text ? std::string(*text) : std::string();
  }
  throw std::invalid_argument(std::string("ModuleLoader: ") + self.typeName + "." +
                              self.methodName + " argument " + std::to_string(index + 1) +
                              " has the wrong type");
}

template <auto Method, typename... A, size_t... I>
ORVANE_MODULE_HIDDEN ModuleValue CallTyped(const OrvaneModuleMethod& self, const ModuleArgs& args,
                                           std::index_sequence<I...>) {
  if (args.size() != sizeof...(A))
    throw std::invalid_argument(std::string("ModuleLoader: ") + self.typeName + "." +
                                self.methodName + " expects " + std::to_string(sizeof...(A)) +
                                " arguments, got " + std::to_string(args.size()));
  using R = typename Signature<decltype(Method)>::Result;
  if constexpr (std::is_void_v<R>) {
    Method(Argument<A>(self, args, I)...);
    return {};
  } else {
    return ModuleValue(Method(Argument<A>(self, args, I)...));
  }
}

template <auto Method, typename Params>
struct Adapter;
template <auto Method, typename... A>
struct Adapter<Method, std::tuple<A...>> {
  ORVANE_MODULE_HIDDEN static ModuleValue Invoke(const OrvaneModuleMethod& self,
                                                 const ModuleArgs& args) {
    using R = typename Signature<decltype(Method)>::Result;
    // A single ModuleArgs parameter (by value or const reference) takes the array as it is.
    if constexpr (sizeof...(A) == 1 &&
                  (std::is_same_v<std::remove_cvref_t<A>, ModuleArgs> && ...)) {
      (void)self;
      if constexpr (std::is_void_v<R>) {
        Method(args);
        return {};
      } else {
        return ModuleValue(Method(args));
      }
    } else {
      return CallTyped<Method, A...>(self, args, std::index_sequence_for<A...>{});
    }
  }
};

// Adds one method to the module's table at static-initialisation time.
struct ORVANE_MODULE_HIDDEN MethodRegistrar {
  MethodRegistrar(const char* typeName, const char* methodName,
                  ModuleValue (*invoke)(const OrvaneModuleMethod&, const ModuleArgs&)) {
    ThisModule().methods.push_back(OrvaneModuleMethod{typeName, methodName, invoke});
  }
};

template <auto Method>
ORVANE_MODULE_HIDDEN constexpr auto InvokerFor() {
  static_assert(std::is_pointer_v<decltype(Method)> &&
                    std::is_function_v<std::remove_pointer_t<decltype(Method)>>,
                "ORVANE_STATIC_METHOD takes a pointer to a static method or free function");
  return &Adapter<Method, typename Signature<decltype(Method)>::Params>::Invoke;
}

}  // namespace Engine::ModuleRegistration

#define ORVANE_MODULE_CONCAT_(a, b) a##b
#define ORVANE_MODULE_CONCAT(a, b) ORVANE_MODULE_CONCAT_(a, b)

// Names the module (its assembly name) and exports its table. Once per module, at namespace scope.
#define ORVANE_MODULE(assemblyName)                                                   \
  extern "C" __attribute__((visibility("default"))) const OrvaneModuleTable*          \
  orvane_module_table() {                                                             \
    return ::Engine::ModuleRegistration::Table(assemblyName);                         \
  }

// Registers a static method of `typeName` under `methodName`. At namespace scope, in any file.
#define ORVANE_STATIC_METHOD(typeName, methodName, function)                          \
  namespace {                                                                         \
  const ::Engine::ModuleRegistration::MethodRegistrar ORVANE_MODULE_CONCAT(           \
      orvaneMethodRegistrar_, __COUNTER__){                                           \
      typeName, methodName, ::Engine::ModuleRegistration::InvokerFor<function>()};    \
  }
