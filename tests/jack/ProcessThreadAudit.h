#pragma once
// What the process thread audit (process_thread_audit.so, LD_PRELOAD) counted on JACK's process thread:
// only while a process callback of the program runs, inside the shim's trampoline. A test finds the
// reader with dlsym(RTLD_DEFAULT, "tavrel_process_thread_audit"); none is there when the shim is not loaded.
#include <cstdint>

struct ProcessThreadAudit {
    // Process callbacks run through the trampoline, and process-thread entry points the shim does not
    // audit (a full table, jack_set_process_thread): anything there runs unseen.
    uint64_t wrapped;
    uint64_t unaudited;
    // Calls of a wrapped process callback: one per server cycle and client.
    uint64_t cycles;

    // malloc, calloc, realloc, reallocarray, free of a block, posix_memalign, aligned_alloc, memalign,
    // valloc, pvalloc (operator new and delete come through these).
    uint64_t heapCalls;
    // pthread mutex lock and trylock, every rwlock lock, condition waits and signals.
    uint64_t lockCalls;
    // syscall(SYS_futex, ...): what Qt 6's QMutex does when it has to wait or wake (its uncontended lock
    // and unlock are atomics only, and no shim sees them).
    uint64_t futexCalls;
    // write, writev, pwrite, eventfd_write, send, sendto, sendmsg to an eventfd (the allowed wake-up),
    // cycles with one, and the most in one cycle.
    uint64_t eventfdWrites;
    uint64_t cyclesWithEventfdWrite;
    uint64_t mostEventfdWritesInACycle;
    // The same calls to anything else.
    uint64_t otherWrites;
    // A line through stdio (printf family, fwrite, fputs, puts, putc, fflush): a log line; its bytes leave
    // through libc's own write, which no shim sees.
    uint64_t stdioWrites;

    // The call stack of the first call of each kind (return addresses, innermost first; 0 ends it).
    static constexpr int Frames = 24;
    enum Kind { Heap, Lock, Futex, OtherWrite, Stdio, Kinds };
    uintptr_t firstStack[Kinds][Frames];
};

extern "C" typedef void (*ProcessThreadAuditReader)(ProcessThreadAudit* out);
