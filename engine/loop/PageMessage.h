#pragma once
// Page messages: the hosting web page's only way into the app. The page names an active scene
// object and an operation and passes one text; only operations a component type registered for
// page messages can be reached, nothing else of the app.
//
//   class WebGLReceiver : public Script { public: void OnUrlCallback(const std::string& url); };
//   ORVANE_PAGE_MESSAGE(WebGLReceiver, OnUrlCallback);          // in the .cpp
//
//   SendMessage("WebGLManager", "OnUrlCallback", "https://host/?lang=en");   // as the page does

#include <functional>
#include <string>
#include <string_view>

#include "engine/loop/Script.h"
#include "engine/platform/Export.h"

namespace Engine {

// Operations that page messages may call, by name and component type.
class ORVANE_API PageMessageTable {
 public:
  using Operation = std::function<void(Script&, const std::string&)>;
  template <class T>
  static bool Register(std::string name, void (T::*method)(const std::string&)) {
    return Register(std::move(name), [](Script& s) { return dynamic_cast<T*>(&s) != nullptr; },
                    [method](Script& s, const std::string& text) { (static_cast<T&>(s).*method)(text); });
  }
  static bool Register(std::string name, std::function<bool(Script&)> accepts, Operation operation);
  // The operation of that name for this component's type (or a base type), or empty.
  static Operation Find(Script& script, std::string_view name);
};

// Calls `methodName` with `text` on every component of the active object `objectName` (the
// first active one of that name; "a/b" walks from a root) whose type registered it for page
// messages, in component order; disabled components receive it too. False, with an error line,
// when there is no such active object or none of its components registered the method. A
// failing operation is logged and the other components still get the message.
ORVANE_API bool SendMessage(std::string_view objectName, std::string_view methodName, const std::string& text);

}  // namespace Engine

// Lets `Type::Method(const std::string&)` be called by page messages.
#define ORVANE_PAGE_MESSAGE(Type, Method)                                                      \
  static const bool ORVANE_INVOKABLE_CONCAT(orvanePageMessage_, __LINE__) [[maybe_unused]] = \
      ::Engine::PageMessageTable::Register<Type>(#Method, &Type::Method)
