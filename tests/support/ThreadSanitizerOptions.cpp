// ThreadSanitizer defaults for the test executables of a ThreadSanitizer build (the values in
// TSAN_OPTIONS still win). The test servers run on Debian's cpp-httplib, a library built without
// the sanitizer: its threads hand requests to each other in code the sanitizer does not see, so
// what it reports from inside that library is not ours.

extern "C" {
__attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}
}
