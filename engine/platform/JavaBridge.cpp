/*
 * Calls static Java methods from C++ through JNI, over the one VM of the process. On the desktop
 * the first use loads a libjvm.so and starts a VM or joins a running one; on Android JNI_OnLoad
 * receives the app's. Both paths fill one Vm record under its mutex, and settings such as
 * ClassPath count only before that. A JavaClass holds a global class reference; its Call attaches
 * the thread if needed, finds the method by a signature built from the arguments, and rethrows a
 * Java exception as a C++ one.
 */
#include "engine/platform/JavaBridge.h"

#include <dlfcn.h>
#include <jni.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "engine/platform/TextConverter.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;

// jchar is a UTF-16 code unit in the machine's byte order.
const std::string Utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The one VM of the process and what the bridge keeps of it. Never destroyed: the VM outlives
// static destructors, and threads may still call at exit.
struct Vm {
  // Held while settings change and while the VM starts. The loader and method ids are read without
  // it later: they are written before `vm` is set, and callers get `vm` under this lock.
  std::mutex mutex;
  // Never goes back to false, so a failed start is not repeated and later settings are refused.
  bool tried = false;           // a start was attempted (or, on Android, JNI_OnLoad ran)
  JavaVM* vm = nullptr;         // null: no VM, `failure` says why
  std::string failure;
  std::string libjvm;
  jobject loader = nullptr;     // global reference to the class loader classes are found with
  jmethodID loadClass = nullptr;
  jmethodID toString = nullptr; // java.lang.Object.toString, for exception texts
  // Unset: the ORVANE_JAVA_CLASSPATH variable is used, if there is one.
  std::optional<std::string> classPath;
  std::vector<std::string> options;
  // Unset: SearchLibjvm decides. A list that is set but has no entries makes the start fail
  // instead of searching.
  std::optional<std::vector<std::string>> candidates;
};

Vm& State() {
  static Vm* vm = new Vm;
  return *vm;
}

[[noreturn]] void ThrowUnavailable(const std::string& reason) {
  throw JavaBridgeUnavailable("Java bridge not available: " + reason);
}

// Deletes the local references it holds when the call that made them ends.
class LocalRefs {
 public:
  explicit LocalRefs(JNIEnv* env) : env_(env) {}
  // A thread attached from native code has no Java caller to return to, so its local references
  // would otherwise pile up until it detaches. Runs when an exception unwinds the call too.
  ~LocalRefs() {
    for (jobject ref : refs_) env_->DeleteLocalRef(ref);
  }
  LocalRefs(const LocalRefs&) = delete;
  LocalRefs& operator=(const LocalRefs&) = delete;
  template <class T>
  T Keep(T ref) {
    // Null passes through unrecorded, so a JNI result can be wrapped before the check for an
    // exception.
    if (ref) refs_.push_back(ref);
    return ref;
  }

 private:
  JNIEnv* env_;
  std::vector<jobject> refs_;
};

// Declared ahead: ThrowIfPending reads the exception's text with it, and it calls ThrowIfPending
// itself.
std::string ReadString(JNIEnv* env, jstring text);

// The pending exception, if any, cleared and thrown as a JavaException with its toString().
void ThrowIfPending(JNIEnv* env) {
  if (!env->ExceptionCheck()) return;
  LocalRefs refs(env);
  jthrowable error = refs.Keep(env->ExceptionOccurred());
  // The reference is taken before this, since clearing forgets the exception, and toString is
  // called after it, since JNI forbids ordinary calls while one is pending.
  env->ExceptionClear();
  std::string text = "Java exception (its toString() failed)";
  // Null until KeepLoader has found it.
  if (State().toString) {
    jstring described = refs.Keep(static_cast<jstring>(env->CallObjectMethod(error, State().toString)));
    if (env->ExceptionCheck()) env->ExceptionClear();
    else if (described) {
      try {
        text = ReadString(env, described);
      } catch (const JavaException&) {
        // Out of memory while reading the text: keep the stand-in.
      }
    }
  }
  throw JavaException(text);
}

jstring NewJavaString(JNIEnv* env, std::string_view utf8) {
  // Goes through UTF-16 because JNI's own NewStringUTF expects modified UTF-8, which writes NUL
  // and characters beyond U+FFFF differently. Text the converter gives no value for becomes an
  // empty Java string.
  std::string units = ConvertFromUtf8(utf8, Utf16).value_or(std::string());
  jstring text = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size() / 2));
  ThrowIfPending(env);
  return text;
}

std::string ReadString(JNIEnv* env, jstring text) {
  // A null Java string reads as "", so callers cannot tell it from an empty one.
  if (!text) return {};
  const jsize length = env->GetStringLength(text);
  const jchar* chars = env->GetStringChars(text, nullptr);
  if (!chars) {
    ThrowIfPending(env);
    throw JavaException("Java bridge: GetStringChars failed");
  }
  // The length counts UTF-16 units, not characters or bytes: "abc" has length 3 and gives 6 bytes
  // here.
  std::string units(reinterpret_cast<const char*>(chars), static_cast<size_t>(length) * 2);
  env->ReleaseStringChars(text, chars);
  return ConvertToUtf8(units, Utf16).value_or(std::string());
}

// Keeps the class loader classes are found with, and the method ids the bridge uses. Called once,
// with the VM just started or handed over, on a thread attached to it.
bool KeepLoader(JNIEnv* env, jobject loader, std::string& failure) {
  Vm& s = State();
  // Each lookup runs only if the one before succeeded, because JNI lookups must not be made with
  // an exception pending. One check further down covers them all.
  jclass loaderClass = env->FindClass("java/lang/ClassLoader");
  jclass objectClass = loaderClass ? env->FindClass("java/lang/Object") : nullptr;
  if (objectClass) {
    s.loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (s.loadClass) s.toString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
  }
  // toString is found last, so having it means the other lookups worked.
  if (!loader && s.toString) {
    jmethodID system = env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
    if (system) loader = env->CallStaticObjectMethod(loaderClass, system);
  }
  const bool pending = env->ExceptionCheck();
  if (pending) env->ExceptionClear();
  // Only a global reference stays valid on other threads and after the current native call
  // returns.
  if (loader && !pending) s.loader = env->NewGlobalRef(loader);
  if (loaderClass) env->DeleteLocalRef(loaderClass);
  if (objectClass) env->DeleteLocalRef(objectClass);
  if (!s.loader) failure = "the VM's class loader could not be found";
  return s.loader != nullptr;
}

#ifndef __ANDROID__

using CreateVm = jint (*)(JavaVM**, void**, void*);
using CreatedVms = jint (*)(JavaVM**, jsize, jsize*);

void AddIfFile(std::vector<std::string>& out, const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  std::string p = path.lexically_normal().string();
  // Keeps the first position of a path, as the order is the order of preference. Only the text is
  // compared: /a/./b equals /a/b, but a link and its target count as two.
  if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
}

// Lists the JVM libraries in the order they are tried: $JAVA_HOME, the install behind javac, the
// one behind java, then /usr/lib/jvm by name.
std::vector<std::string> SearchLibjvm() {
  std::vector<std::string> found;
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) AddIfFile(found, fs::path(home) / "lib/server/libjvm.so");
  if (const char* path = std::getenv("PATH")) {
    for (const char* tool : {"javac", "java"}) {
      std::stringstream dirs(path);
      std::string dir;
      bool seen = false;
      while (!seen && std::getline(dirs, dir, ':')) {
        std::error_code ec;
        // An empty PATH entry means the current directory, as in a shell.
        fs::path exe = fs::path(dir.empty() ? "." : dir) / tool;
        if (!fs::is_regular_file(exe, ec)) continue;
        fs::path real = fs::canonical(exe, ec);  // /usr/bin/javac -> .../java-17-openjdk-amd64/bin/javac
        if (ec) continue;
        // Two steps up from the real file: /usr/lib/jvm/x/bin/javac gives /usr/lib/jvm/x, whose
        // lib/server is looked in.
        AddIfFile(found, real.parent_path().parent_path() / "lib/server/libjvm.so");
        // Set even if that install has no libjvm.so: only the first usable match on PATH counts
        // for each tool.
        seen = true;
      }
    }
  }
  std::error_code ec;
  std::vector<fs::path> jvms;
  // With `ec` a missing folder gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator("/usr/lib/jvm", ec)) jvms.push_back(entry.path());
  // Directory order is unspecified; sorting makes the choice repeatable.
  std::sort(jvms.begin(), jvms.end());
  for (const fs::path& jvm : jvms) AddIfFile(found, jvm / "lib/server/libjvm.so");
  return found;
}

// Starts the desktop JVM from the first candidate that loads. Under the state's lock.
void StartDesktopVm(Vm& s) {
  std::vector<std::string> candidates = s.candidates ? *s.candidates : SearchLibjvm();
  if (candidates.empty()) {
    s.failure = "no libjvm.so found (searched $JAVA_HOME, javac and java on PATH, /usr/lib/jvm)";
    return;
  }
  std::string errors;
  for (const std::string& path : candidates) {
    // A candidate that does not load only adds to `errors`, and the next one is tried.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      errors += std::string(errors.empty() ? "" : "; ") + dlerror();
      continue;
    }
    auto create = reinterpret_cast<CreateVm>(dlsym(lib, "JNI_CreateJavaVM"));
    auto created = reinterpret_cast<CreatedVms>(dlsym(lib, "JNI_GetCreatedJavaVMs"));
    if (!create || !created) {
      errors += std::string(errors.empty() ? "" : "; ") + path + ": not a JVM library";
      dlclose(lib);
      continue;
    }
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jsize count = 0;
    // The process may already run a JVM, for example when a Java program loaded this library. A
    // second cannot be created, so it is joined, and the class path and options set here have no
    // effect.
    if (created(&vm, 1, &count) == JNI_OK && count == 1) {
      if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        s.failure = "cannot attach to the running JVM";
        return;
      }
    } else {
      std::vector<std::string> options;
      const char* envPath = std::getenv("ORVANE_JAVA_CLASSPATH");
      // A path given to ClassPath wins over the environment variable.
      std::optional<std::string> classPath = s.classPath ? s.classPath : envPath ? std::optional<std::string>(envPath) : std::nullopt;
      if (classPath) options.push_back("-Djava.class.path=" + *classPath);
      options.insert(options.end(), s.options.begin(), s.options.end());
      std::vector<JavaVMOption> jvmOptions(options.size());
      // JNI borrows these pointers: `options` must not grow or go away between here and the end of
      // `create`.
      for (size_t i = 0; i < options.size(); ++i) jvmOptions[i].optionString = options[i].data();
      JavaVMInitArgs args{};
      args.version = JNI_VERSION_1_8;
      args.nOptions = static_cast<jint>(jvmOptions.size());
      args.options = jvmOptions.data();
      // An option the JVM does not know makes the start fail rather than being ignored.
      args.ignoreUnrecognized = JNI_FALSE;
      vm = nullptr;
      jint rc = create(&vm, reinterpret_cast<void**>(&env), &args);
      if (rc != JNI_OK) {
        // A process gets one JVM: a failed start is final.
        s.failure = "JNI_CreateJavaVM failed with code " + std::to_string(rc) + " (" + path + ")";
        return;
      }
    }
    // `vm` is set only after this succeeds, so a VM returned by TheVm comes with its loader and
    // method ids.
    if (!KeepLoader(env, nullptr, s.failure)) return;
    s.vm = vm;
    s.libjvm = path;
    return;
  }
  s.failure = "no libjvm.so could be loaded: " + errors;
}

#endif  // !__ANDROID__

JavaVM* TheVm() {
  Vm& s = State();
  // Held through the whole start: threads that call meanwhile wait and then see the same outcome.
  std::lock_guard lock(s.mutex);
#ifdef __ANDROID__
  if (!s.vm) ThrowUnavailable(s.failure.empty() ? "JNI_OnLoad did not run (load liborvane with System.loadLibrary)" : s.failure);
#else
  if (!s.tried) {
    s.tried = true;
    StartDesktopVm(s);
  }
  if (!s.vm) ThrowUnavailable(s.failure);
#endif
  return s.vm;
}

// Detaches a thread the bridge attached when the thread ends.
struct Attached {
  // Stays null on threads the bridge did not attach, so Java's own threads are never detached from
  // here.
  JavaVM* vm = nullptr;
  ~Attached() {
    if (vm) vm->DetachCurrentThread();
  }
};

// This thread's JNI environment; attaches the thread on its first call.
JNIEnv* Env() {
  JavaVM* vm = TheVm();
  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (rc == JNI_EDETACHED) {
    // Made only on a thread that needs attaching; its destructor runs when that thread ends.
    thread_local Attached attached;
#ifdef __ANDROID__
    // Android's jni.h declares this parameter as JNIEnv**, the desktop's as void**.
    rc = vm->AttachCurrentThread(&env, nullptr);
#else
    rc = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
#endif
    if (rc == JNI_OK) attached.vm = vm;
  }
  if (rc != JNI_OK || !env) throw JavaException("Java bridge: cannot attach this thread to the VM (code " + std::to_string(rc) + ")");
  return env;
}

}  // namespace

#ifdef __ANDROID__
// The app's VM, handed over when its Java code loads liborvane (System.loadLibrary("orvane")).
// The class loader of this thread is the app's: kept, it finds the app's classes from threads
// that native code attaches later, where FindClass would see only the system's classes.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  Vm& s = State();
  std::lock_guard lock(s.mutex);
  // From here on ClassPath, AddOption and LibjvmCandidates return false.
  s.tried = true;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    s.failure = "JNI_OnLoad: no JNI 1.6 environment";
    // A supported version is returned even on failure, so loading the library succeeds and the
    // reason surfaces at the first bridge call.
    return JNI_VERSION_1_6;
  }
  jobject loader = nullptr;
  jclass thread = env->FindClass("java/lang/Thread");
  if (thread) {
    jmethodID current = env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;");
    jmethodID context = current ? env->GetMethodID(thread, "getContextClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
    jobject self = context ? env->CallStaticObjectMethod(thread, current) : nullptr;
    if (self && !env->ExceptionCheck()) loader = env->CallObjectMethod(self, context);
    if (self) env->DeleteLocalRef(self);
    env->DeleteLocalRef(thread);
  }
  // KeepLoader's lookups could not run with an exception still pending.
  if (env->ExceptionCheck()) env->ExceptionClear();
  // Without a context class loader, KeepLoader falls back on the system class loader.
  if (KeepLoader(env, loader, s.failure)) s.vm = vm;
  if (loader) env->DeleteLocalRef(loader);
  return JNI_VERSION_1_6;
}
#endif

JavaClass::JavaClass(std::string name) : name_(std::move(name)) {
  JNIEnv* env = Env();
  std::string binary = name_;
  // ClassLoader.loadClass wants dots, so java/lang/Math and java.lang.Math both work; name_ keeps
  // the spelling given, for messages.
  std::replace(binary.begin(), binary.end(), '/', '.');
  LocalRefs refs(env);
  jstring jname = refs.Keep(NewJavaString(env, binary));
  jobject found = refs.Keep(env->CallObjectMethod(State().loader, State().loadClass, jname));
  ThrowIfPending(env);
  // Outlives `refs` and is valid on every thread, so the handle can be used away from the thread
  // that made it.
  class_ = env->NewGlobalRef(found);
  if (!class_) throw JavaException("Java bridge: no global reference for " + name_ + " (out of memory)");
}

JavaClass::~JavaClass() {
  // A moved-from handle holds nothing and ends without touching the VM.
  if (!class_) return;
  try {
    Env()->DeleteGlobalRef(static_cast<jobject>(class_));
  } catch (const JavaException&) {
    // This thread cannot attach to the VM: the reference stays, nothing else can be done here.
  }
}

JavaClass::JavaClass(JavaClass&& other) noexcept : name_(std::move(other.name_)), class_(std::exchange(other.class_, nullptr)) {}

JavaClass& JavaClass::operator=(JavaClass&& other) noexcept {
  if (this != &other) {
    // Takes over the current reference and deletes it at the end of this block.
    JavaClass old(std::move(*this));
    name_ = std::move(other.name_);
    class_ = std::exchange(other.class_, nullptr);
  }
  return *this;
}

// Builds the JNI descriptor: an int and a string with a Boolean result give
// (ILjava/lang/String;)Z. Index 0 of Arg must stay the int; the other alternative is written as a
// String.
std::string JavaClass::Signature(std::span<const JavaDetail::Arg> args, JavaDetail::Type result) {
  static constexpr const char* String = "Ljava/lang/String;";
  std::string sig = "(";
  for (const JavaDetail::Arg& arg : args) sig += arg.index() == 0 ? "I" : String;
  sig += ")";
  switch (result) {
    case JavaDetail::Type::Void: return sig + "V";
    case JavaDetail::Type::Boolean: return sig + "Z";
    case JavaDetail::Type::Int: return sig + "I";
    case JavaDetail::Type::String: return sig + String;
  }
  return sig;
}

JavaDetail::Value JavaClass::Call(const std::string& method, std::span<const JavaDetail::Arg> args,
                                  JavaDetail::Type result) const {
  if (!class_) throw JavaException("Java bridge: " + method + " called on a moved-from class handle");
  // JNI takes the name as a C string: one holding a NUL would name the method before it.
  if (const size_t nul = method.find('\0'); nul != std::string::npos)
    throw JavaException("Java bridge: the method name \"" + method.substr(0, nul) + "\\x00...\" of " + name_ +
                        " holds a NUL byte; refused");
  JNIEnv* env = Env();
  jclass cls = static_cast<jclass>(class_);
  // The Java method must be static and match exactly: an int argument does not find a method that
  // takes a long. A miss leaves a Java exception, thrown by the next line.
  jmethodID id = env->GetStaticMethodID(cls, method.c_str(), Signature(args, result).c_str());
  ThrowIfPending(env);
  LocalRefs refs(env);
  std::vector<jvalue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    // The string references stay in `refs` until the call below is over.
    if (const int32_t* n = std::get_if<int32_t>(&args[i])) values[i].i = *n;
    else values[i].l = refs.Keep(NewJavaString(env, std::get<std::string_view>(args[i])));
  }
  JavaDetail::Value out;
  switch (result) {
    case JavaDetail::Type::Void:
      env->CallStaticVoidMethodA(cls, id, values.data());
      // Checked straight after each call, because a result means nothing while an exception is
      // pending.
      ThrowIfPending(env);
      break;
    case JavaDetail::Type::Boolean:
      out.z = env->CallStaticBooleanMethodA(cls, id, values.data()) == JNI_TRUE;
      ThrowIfPending(env);
      break;
    case JavaDetail::Type::Int:
      out.i = env->CallStaticIntMethodA(cls, id, values.data());
      ThrowIfPending(env);
      break;
    case JavaDetail::Type::String: {
      jstring text = refs.Keep(static_cast<jstring>(env->CallStaticObjectMethodA(cls, id, values.data())));
      ThrowIfPending(env);
      out.s = ReadString(env, text);
      break;
    }
  }
  return out;
}

bool JavaBridge::ClassPath(std::string paths) {
  Vm& s = State();
  std::lock_guard lock(s.mutex);
  if (s.tried) return false;
  s.classPath = std::move(paths);
  return true;
}

// Options reach the JVM in the order added, after the class path.
bool JavaBridge::AddOption(std::string option) {
  Vm& s = State();
  std::lock_guard lock(s.mutex);
  if (s.tried) return false;
  s.options.push_back(std::move(option));
  return true;
}

// Replaces the search entirely; the paths are tried in the order given.
bool JavaBridge::LibjvmCandidates(std::vector<std::string> paths) {
  Vm& s = State();
  std::lock_guard lock(s.mutex);
  if (s.tried) return false;
  s.candidates = std::move(paths);
  return true;
}

// Searches afresh on each call and does not return a list set through the other overload.
std::vector<std::string> JavaBridge::LibjvmCandidates() {
#ifdef __ANDROID__
  return {};
#else
  return SearchLibjvm();
#endif
}

// More than a query: on the desktop the first call starts the VM, after which settings are
// refused.
bool JavaBridge::Available() {
  try {
    TheVm();
    return true;
  } catch (const JavaBridgeUnavailable&) {
    return false;
  }
}

// Does not start the VM: empty until a desktop start has succeeded, and on Android.
std::string JavaBridge::LibjvmPath() {
  Vm& s = State();
  std::lock_guard lock(s.mutex);
  return s.libjvm;
}

}  // namespace Engine
