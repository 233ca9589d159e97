// The console threads are coroutines on stacks of their own. Before every
// call that does not return, AddressSanitizer asks for the alternate signal
// stack through its own checked sigaltstack, whose check reads the shadow of
// a coroutine's stack where the frames above still lie (and stops the run on
// a report of its own making). The kernel call answers without the check.
#if defined(__SANITIZE_ADDRESS__)
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int sigaltstack(const stack_t* stack, stack_t* previous) {
    return static_cast<int>(syscall(SYS_sigaltstack, stack, previous));
}
#endif
