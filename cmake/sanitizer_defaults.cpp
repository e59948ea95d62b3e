// Sanitizer defaults compiled into sanitized test binaries: leak reports are off (GTK and WebKit
// keep process-lifetime allocations), undefined behaviour stops the test with a stack trace.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
