#pragma once
// The Java bridge: static Java methods called through JNI.
//
//   Engine::JavaClass plugin("com.example.Plugin");
//   bool ok = plugin.CallStatic<bool>("Install", std::string("/sdcard/a.apk"));
//
// Contents: JavaException and JavaBridgeUnavailable; JavaClass (a class handle and its static
// calls); JavaBridge (where the VM comes from, settings for the desktop JVM).
//
// The VM. On Android it is the app's: liborvane.so saves it in JNI_OnLoad when the app's Java code
// loads the library (System.loadLibrary), together with the class loader of the thread that loaded
// it, so that the app's own classes are found from any thread. On the desktop the bridge starts one
// JVM per process through the invocation API at the first call, from the first libjvm.so found at
// run time (dlopen; liborvane does not link it), in this order: $JAVA_HOME/lib/server, the JDK of
// `javac` or else `java` on PATH (the link resolved, then ../lib/server), /usr/lib/jvm/*/lib/server.
// Its class path is JavaBridge::ClassPath if set, else $ORVANE_JAVA_CLASSPATH. A JVM that another
// part of the process already started is used instead. Classes are looked up through that VM's
// class loader (the system class loader on the desktop) by their binary name.
//
// Calls. A thread that is not attached to the VM is attached on its first call (and detached when
// it ends). Argument types: int and strings (std::string, std::string_view, const char*); results:
// void, bool, int, std::string. The JNI signature follows from them (int: I, string:
// Ljava/lang/String;, void: V, bool: Z). Strings cross as UTF-16, so any UTF-8 text arrives whole
// (emoji as surrogate pairs); bytes that are not UTF-8 arrive as U+FFFD, and so do lone surrogates
// coming back from Java. A null string returned by Java reads as "". Every local reference a call
// makes is released before it returns.
//
// Errors. A Java exception pending after any JNI step (a missing class or method included) is
// cleared and thrown as JavaException holding the exception's toString(), e.g.
// "java.lang.NoSuchMethodError: Nope". Where there is no VM (no libjvm.so, the JVM did not start,
// Android without JNI_OnLoad) the class handle's constructor throws JavaBridgeUnavailable, whose
// text starts with "Java bridge not available: " and gives the reason.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/platform/Export.h"

namespace Engine {

// A Java exception (or a missing class or method), with Java's text.
class ORVANE_API JavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// There is no Java VM to call. A JavaException, so one catch serves both.
class ORVANE_API JavaBridgeUnavailable : public JavaException {
 public:
  using JavaException::JavaException;
};

namespace JavaDetail {

enum class Type { Void, Boolean, Int, String };
using Arg = std::variant<int32_t, std::string_view>;
struct Value {
  bool z = false;
  int32_t i = 0;
  std::string s;
};

template <class T>
concept IntArg = std::same_as<std::remove_cvref_t<T>, int>;
template <class T>
concept StringArg = !IntArg<T> && std::convertible_to<const T&, std::string_view>;

template <class R>
constexpr Type ResultType() {
  if constexpr (std::is_void_v<R>) return Type::Void;
  else if constexpr (std::same_as<R, bool>) return Type::Boolean;
  else if constexpr (std::same_as<R, int>) return Type::Int;
  else if constexpr (std::same_as<R, std::string>) return Type::String;
  else static_assert(sizeof(R) == 0, "CallStatic results: void, bool, int, std::string");
}

template <class A>
Arg ToArg(const A& a) {
  static_assert(IntArg<A> || StringArg<A>, "CallStatic arguments: int or a string");
  if constexpr (IntArg<A>) return Arg{std::in_place_index<0>, a};
  else return Arg{std::in_place_index<1>, std::string_view(a)};
}

}  // namespace JavaDetail

// A handle to one Java class, held as a global reference for the handle's life. Move-only.
class ORVANE_API JavaClass {
 public:
  // Finds the class by its binary name ("com.playkit.player.IconChange"; "/" works as "." too).
  // Throws JavaBridgeUnavailable without a VM, JavaException when the class is not found.
  explicit JavaClass(std::string name);
  ~JavaClass();
  JavaClass(JavaClass&& other) noexcept;
  JavaClass& operator=(JavaClass&& other) noexcept;
  JavaClass(const JavaClass&) = delete;
  JavaClass& operator=(const JavaClass&) = delete;

  const std::string& Name() const { return name_; }

  // Calls the static method `method` whose signature follows from R and the argument types.
  // Throws JavaException for a missing method and for an exception the method throws.
  template <class R = void, class... A>
  R CallStatic(const std::string& method, const A&... args) const {
    const std::array<JavaDetail::Arg, sizeof...(A)> list{JavaDetail::ToArg(args)...};
    constexpr JavaDetail::Type result = JavaDetail::ResultType<R>();
    if constexpr (result == JavaDetail::Type::Void) {
      Call(method, list, result);
    } else {
      JavaDetail::Value v = Call(method, list, result);
      if constexpr (result == JavaDetail::Type::Boolean) return v.z;
      else if constexpr (result == JavaDetail::Type::Int) return v.i;
      else return std::move(v.s);
    }
  }

  // The JNI signature of a static method taking `args` and returning `result`, e.g. "(I)V".
  static std::string Signature(std::span<const JavaDetail::Arg> args, JavaDetail::Type result);

 private:
  JavaDetail::Value Call(const std::string& method, std::span<const JavaDetail::Arg> args,
                         JavaDetail::Type result) const;

  std::string name_;
  void* class_ = nullptr;  // jclass, a global reference; null after a move
};

// Where the VM comes from. The setters take effect only before the desktop JVM starts (the first
// JavaClass or Available()); they return false, changing nothing, once it has started or failed.
class ORVANE_API JavaBridge {
 public:
  // Class path of the desktop JVM ("a.jar:classes/"). Default: $ORVANE_JAVA_CLASSPATH, else none.
  static bool ClassPath(std::string paths);
  // One more JVM option, e.g. "-Xcheck:jni". Default: none.
  static bool AddOption(std::string option);
  // The libjvm.so files to try, in order, in place of the search above (an empty list: none).
  static bool LibjvmCandidates(std::vector<std::string> paths);
  // The search above: the candidate paths that exist, in order, without duplicates.
  static std::vector<std::string> LibjvmCandidates();

  // True when a VM is there to call; starts the desktop JVM if it has not been tried yet.
  static bool Available();
  // The libjvm.so the desktop JVM was started from; empty before or without one.
  static std::string LibjvmPath();
};

}  // namespace Engine
