#pragma once
// The engine's log: three levels for ordinary lines, plus the kinds the message notification
// reports (assert, exception). Lines go to every sink on any thread; the message notification
// fires only for lines logged on the main thread, as the frame code expects.
//
//   Log::Info("GetInitInfo:" + url);          // information
//   Log::Warning(text); Log::Error(text);
//   Log::Exception(e);                          // an exception caught by the engine
//
// Sinks and listeners are added by the player, tests and the on-screen console.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/platform/Export.h"

namespace Engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

ORVANE_API std::string_view LogTypeName(LogType type);

// One line as it reaches a sink.
struct ORVANE_API LogEntry {
  LogType type = LogType::Log;
  std::string message;
  std::string stackTrace;    // empty unless the line came from an exception with context
  int64_t frame = 0;         // frame count when it was logged (0 before the first frame)
  bool mainThread = true;
};

class ORVANE_API Log {
 public:
  using Sink = std::function<void(const LogEntry&)>;
  // (message, stack trace, type): the main-thread message notification.
  using MessageListener = std::function<void(const std::string&, const std::string&, LogType)>;

  static void Info(std::string_view message);
  static void Warning(std::string_view message);
  static void Error(std::string_view message);
  static void Assert(std::string_view message);
  static void Exception(const std::exception& e, std::string_view context = {});
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

  // Returns a token for RemoveSink / RemoveListener.
  static int AddSink(Sink sink);
  static void RemoveSink(int token);
  static int AddMessageListener(MessageListener listener);
  static void RemoveMessageListener(int token);

  // The stderr sink: "[frame N] LEVEL message". On by default; the player and tests may turn it off.
  static void SetStderr(bool on);
  // Only lines at this level or more severe reach stderr (Log < Warning < Error).
  static void SetStderrMinimum(LogType type);

  // The thread that runs frames; set once by the application at start (defaults to the first
  // thread that logs or asks).
  static void MarkMainThread();
  static bool OnMainThread();

  // Where the frame number in a line comes from (the frame loop installs it).
  static void SetFrameSource(std::function<int64_t()> source);
};

}  // namespace Engine
