#pragma once
// A loaded code module as the launcher sees it: its simple name (the assembly name it declares
// with ORVANE_MODULE), its types and their static methods, read once from the module's
// registration table. A Module lives as long as the loader that loaded it; the code behind it is
// never unloaded.
//
//   const Module* module = ModuleLoader::Instance().Find("HotUpdate");
//   InvokeStatic(*module, "Entry", "Run");                  // throws when either is missing
//   if (const Module::Type* type = module->FindType("Entry"))
//     if (const Module::Method* run = type->FindMethod("Run")) run->Invoke({});

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code/ModuleApi.h"
#include "engine/platform/Export.h"

namespace Engine {

class ORVANE_API Module {
 public:
  class Method {
   public:
    const std::string& Name() const { return name_; }
    // Calls the static method. Exceptions from the method reach the caller unchanged; a typed
    // method given a wrong count or type of arguments throws std::invalid_argument.
    ModuleValue Invoke(const ModuleArgs& args = {}) const;

    // Made by the loader from a table entry.
    Method(std::string name, const OrvaneModuleMethod& entry);

   private:
    std::string name_;
    OrvaneModuleMethod entry_;  // copied from the module's table; its code stays loaded
  };

  class Type {
   public:
    const std::string& Name() const { return name_; }
    // The method with exactly this name, or nullptr.
    const Method* FindMethod(std::string_view name) const;
    // In registration order.
    const std::vector<Method>& Methods() const { return methods_; }

    // Filled by the loader.
    explicit Type(std::string name) : name_(std::move(name)) {}
    void AddMethod(Method method) { methods_.push_back(std::move(method)); }

   private:
    std::string name_;
    std::vector<Method> methods_;
  };

  // The assembly name the module declared ("HotUpdate").
  const std::string& Name() const { return name_; }
  // The type with exactly this name, or nullptr.
  const Type* FindType(std::string_view name) const;
  // In the order their first method was registered.
  const std::vector<Type>& Types() const { return types_; }

  // Filled by the loader.
  explicit Module(std::string name) : name_(std::move(name)) {}
  Type& AddType(std::string name);  // the type of that name, made when missing

 private:
  std::string name_;
  std::vector<Type> types_;
};

// Calls type.method of `module` as a static method. A missing type or method throws
// std::runtime_error ("ModuleLoader: type Entry not found in HotUpdate",
// "ModuleLoader: method Entry.Run not found in HotUpdate"); errors of the call itself reach the
// caller unchanged.
ORVANE_API ModuleValue InvokeStatic(const Module& module, std::string_view type, std::string_view method,
                         const ModuleArgs& args = {});

}  // namespace Engine
