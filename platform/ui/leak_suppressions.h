// Leaks of the desktop libraries that LeakSanitizer builds (the tests) must not report: they
// are the libraries' own, kept once per process. fontconfig 2.14 keeps part of its parsed
// configuration from FcInit; libdbus, which SDL's x11 driver loads, keeps an allocation past
// exit. Neither library has frame pointers, so the sanitizer's quick stacks end inside them and
// only their file names can be matched. Each program's main defines the sanitizer hooks with
// this text (a static library cannot: two objects would define them).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LAUNCHER_LEAK_SUPPRESSIONS                                                              \
    extern "C" __attribute__((visibility("default"), used)) const char*                        \
    __lsan_default_suppressions() {                                                             \
        return "leak:libfontconfig.so\nleak:libdbus-1.so\n";                                    \
    }                                                                                           \
    extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() { \
        return "print_suppressions=0";                                                          \
    }
#else
#define LAUNCHER_LEAK_SUPPRESSIONS
#endif
