// Sanitizer defaults for test executables that start a JVM in their process (the values in
// ASAN_OPTIONS / LSAN_OPTIONS still win). The JVM takes SIGSEGV for its own null checks and
// safepoints, so AddressSanitizer must leave that signal to it. The leak check at exit faults
// reading the JVM threads' thread-local storage, so it skips thread-local storage; and what the
// JVM keeps for the life of the process is not ours to report.

extern "C" {
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "handle_segv=0:allow_user_segv_handler=1";
}
__attribute__((visibility("default"), used)) const char* __lsan_default_options() { return "use_tls=0"; }
__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\n";
}
}
