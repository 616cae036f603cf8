// Sanitizer settings of this test program, read by the sanitizer runtimes at
// start-up (options in the environment still override them). Only programs
// that run a Java virtual machine need them.
#include <cstring>

extern "C" {

// The virtual machine handles SIGSEGV itself (safepoints, implicit null checks).
const char* __asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

// The tracer faults reading the virtual machine threads' thread-local storage,
// so thread-local storage is not scanned; what the virtual machine and the
// libraries keep only there is suppressed by scripts/sanitizers/lsan-jvm.supp.
const char* __lsan_default_options() {
    return "use_tls=0:print_suppressions=0:suppressions=" VELMORA_SOURCE_DIR "/scripts/sanitizers/lsan-jvm.supp";
}

// Races inside the virtual machine are its own (scripts/sanitizers/tsan-jvm.supp).
const char* __tsan_default_options() { return "suppressions=" VELMORA_SOURCE_DIR "/scripts/sanitizers/tsan-jvm.supp"; }
}
