/*
 * Turns each logged line into a LogEntry and hands it to stderr, the sinks and, on the main
 * thread, the message listeners. The shorthand calls end in Write, which reads the process-wide
 * state under its mutex and delivers after letting it go. The first thread to log or ask counts as
 * the main one until MarkMainThread names another, so that call belongs before other threads log.
 */
#include "engine/platform/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace Engine {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<std::pair<int, Log::Sink>> sinks;
  std::vector<std::pair<int, Log::MessageListener>> listeners;
  int nextToken = 1;
  bool stderrOn = true;
  LogType stderrMinimum = LogType::Log;
  std::function<int64_t()> frameSource;
  std::thread::id mainThread{};
  bool mainThreadSet = false;
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: lines may be logged at exit
  return *state;
}

// Error, assert and exception share rank 2, so a stderr minimum of any of the three lets all three
// through and holds back warnings (1) and plain lines (0).
int Severity(LogType type) {
  switch (type) {
    case LogType::Log: return 0;
    case LogType::Warning: return 1;
    case LogType::Error: return 2;
    case LogType::Assert: return 2;
    case LogType::Exception: return 2;
  }
  return 2;
}

}  // namespace

std::string_view LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "error";
    case LogType::Assert: return "assert";
    case LogType::Warning: return "warning";
    case LogType::Log: return "log";
    case LogType::Exception: return "exception";
  }
  return "log";
}

void Log::Info(std::string_view message) { Write(LogType::Log, message); }
void Log::Warning(std::string_view message) { Write(LogType::Warning, message); }
void Log::Error(std::string_view message) { Write(LogType::Error, message); }
void Log::Assert(std::string_view message) { Write(LogType::Assert, message); }

void Log::Exception(const std::exception& e, std::string_view context) {
  Write(LogType::Exception, e.what(), context);
}

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
  LogState& s = State();
  LogEntry entry;
  entry.type = type;
  entry.message.assign(message);
  entry.stackTrace.assign(stackTrace);
  // Asked before the lock below is taken, because OnMainThread locks the same non-recursive mutex.
  entry.mainThread = OnMainThread();

  std::vector<Log::Sink> sinks;
  std::vector<Log::MessageListener> listeners;
  bool toStderr;
  {
    std::lock_guard lock(s.mutex);
    // The source runs with the mutex held, so it must not log or call back into Log. Lines from
    // other threads skip it and keep frame 0.
    if (s.frameSource && entry.mainThread) entry.frame = s.frameSource();
    // Copies let a sink or listener log, or add and remove others, while it runs; a removal made
    // meanwhile counts from the next line.
    for (auto& [token, sink] : s.sinks) sinks.push_back(sink);
    if (entry.mainThread)
      for (auto& [token, listener] : s.listeners) listeners.push_back(listener);
    toStderr = s.stderrOn && Severity(type) >= Severity(s.stderrMinimum);
  }
  if (toStderr) {
    std::string line = "[frame " + std::to_string(entry.frame) + "] " +
                       std::string(LogTypeName(type)) + " " + entry.message;
    if (!entry.stackTrace.empty()) line += "\n  " + entry.stackTrace;
    line += '\n';
    // A single write per line keeps lines from several threads from mixing.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  for (auto& sink : sinks) sink(entry);
  for (auto& listener : listeners) listener(entry.message, entry.stackTrace, type);
}

int Log::AddSink(Sink sink) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  // Sinks and listeners draw from one counter, so a token names one entry across both lists, and
  // passing it to the other list's remove call does nothing.
  s.sinks.emplace_back(s.nextToken, std::move(sink));
  return s.nextToken++;
}

void Log::RemoveSink(int token) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.sinks, [token](auto& p) { return p.first == token; });
}

int Log::AddMessageListener(MessageListener listener) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.listeners.emplace_back(s.nextToken, std::move(listener));
  return s.nextToken++;
}

void Log::RemoveMessageListener(int token) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.listeners, [token](auto& p) { return p.first == token; });
}

void Log::SetStderr(bool on) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.stderrOn = on;
}

void Log::SetStderrMinimum(LogType type) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.stderrMinimum = type;
}

void Log::MarkMainThread() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.mainThread = std::this_thread::get_id();
  s.mainThreadSet = true;
}

bool Log::OnMainThread() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.mainThreadSet) {
    s.mainThread = std::this_thread::get_id();
    s.mainThreadSet = true;
  }
  return s.mainThread == std::this_thread::get_id();
}

void Log::SetFrameSource(std::function<int64_t()> source) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.frameSource = std::move(source);
}

}  // namespace Engine
