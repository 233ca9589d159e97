// The sanitizers' defaults for a sanitized build whose programs run under
// qemu-i386: LeakSanitizer needs ptrace, which the emulator lacks (without
// this the leak check at exit hangs), so only the leak check is off there.
// ASAN_OPTIONS given at run time still win. Every program that links the
// host is compiled with this file (host/CMakeLists.txt).
#if defined(__SANITIZE_ADDRESS__) && defined(VORUNDEL_UNDER_EMULATOR)
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
