/* An audit of what a program does on JACK's process thread (LD_PRELOAD): every process callback the program
 * sets runs inside a trampoline that marks its thread for the call, and while the mark is on the shim counts
 * heap calls, lock calls, futex calls through syscall(), writes to an eventfd (the one allowed wake-up of
 * another thread, with the most in one cycle) and every other write or stdio line. The counters, and the
 * call stack of the first offending call of each kind, are read with the exported
 * tavrel_process_thread_audit() (tests/jack/ProcessThreadAudit.h); with TAVREL_PROCESS_AUDIT_REPORT set, a
 * line of them is appended to that file at exit.
 *
 * The counted path allocates nothing and takes no lock of its own: the heap wrappers reach glibc's
 * allocator through __libc_malloc and its kin (no dlsym inside malloc), the other wrappers find the real
 * function once, at their first call, and eventfds are known from the eventfd() calls that made them (an
 * fd met for the first time on the process thread is looked up in /proc/self/fd once). libjack is not
 * linked: its functions are found in the program (dlsym RTLD_NEXT) when it sets its callback. */
#include "ProcessThreadAudit.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" {
// glibc's allocator under its own names: what the wrappers below hand every call to.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
// The checked printf family (what -D_FORTIFY_SOURCE builds, Qt among them, call).
int __printf_chk(int flag, const char* format, ...);
int __fprintf_chk(FILE* stream, int flag, const char* format, ...);
int __vprintf_chk(int flag, const char* format, va_list args);
int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list args);
}

namespace {

using Counter = std::atomic<uint64_t>;

// The mark: set while a process callback of the program runs on this thread. `inShim` keeps the shim's own
// work (a stack being taken) out of the counts. Initial-exec: a preloaded library's thread-locals are in
// the static block, so reading them never allocates.
__thread int onProcessThread __attribute__((tls_model("initial-exec")));
__thread int inShim __attribute__((tls_model("initial-exec")));
__thread uint64_t eventfdWritesThisCycle __attribute__((tls_model("initial-exec")));

Counter wrapped{0}, unaudited{0}, cycles{0};
Counter heapCalls{0}, lockCalls{0}, futexCalls{0};
Counter eventfdWrites{0}, cyclesWithEventfdWrite{0}, mostEventfdWritesInACycle{0};
Counter otherWrites{0}, stdioWrites{0};

uintptr_t firstStack[ProcessThreadAudit::Kinds][ProcessThreadAudit::Frames];
std::atomic<bool> stackClaimed[ProcessThreadAudit::Kinds];
std::atomic<bool> stackReady[ProcessThreadAudit::Kinds];
// backtrace() loads its unwinder (and allocates) at its first call: done once where that is harmless.
std::atomic<bool> backtraceReady{false};

inline bool counting() { return onProcessThread > 0 && inShim == 0; }

void offence(ProcessThreadAudit::Kind kind, Counter& counter)
{
    counter.fetch_add(1, std::memory_order_relaxed);
    if (stackClaimed[kind].exchange(true))
        return;
    ++inShim;
    uintptr_t* out = firstStack[kind];
    if (backtraceReady.load()) {
        void* frames[ProcessThreadAudit::Frames];
        const int n = backtrace(frames, ProcessThreadAudit::Frames);
        for (int i = 0; i < ProcessThreadAudit::Frames; ++i)
            out[i] = i < n ? reinterpret_cast<uintptr_t>(frames[i]) : 0;
    } else {
        out[0] = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    }
    stackReady[kind].store(true);
    --inShim;
}

// The real function behind a wrapper, looked up at its first call (never from malloc).
void* real(std::atomic<void*>& slot, const char* name, const char* version = nullptr)
{
    void* f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = version ? dlvsym(RTLD_NEXT, name, version) : nullptr;
        if (!f)
            f = dlsym(RTLD_NEXT, name);
        slot.store(f, std::memory_order_release);
    }
    return f;
}
#define REAL(name)                                                                                               \
    reinterpret_cast<decltype(&::name)>([]() { static std::atomic<void*> slot{nullptr}; return real(slot, #name); }())
// pthread_cond_* come in two versions; the current one is what programs link against.
#define REAL_COND(name)                                                                                          \
    reinterpret_cast<decltype(&::name)>(                                                                         \
        []() { static std::atomic<void*> slot{nullptr}; return real(slot, #name, "GLIBC_2.3.2"); }())

// ---- eventfds: one bit an fd below the limit; above it, each write looks the fd up.
constexpr int FdLimit = 1 << 16;
std::atomic<uint64_t> eventfdBits[FdLimit / 64];

void markEventfd(int fd, bool on)
{
    if (fd < 0 || fd >= FdLimit)
        return;
    const uint64_t bit = uint64_t(1) << (fd % 64);
    if (on)
        eventfdBits[fd / 64].fetch_or(bit);
    else
        eventfdBits[fd / 64].fetch_and(~bit);
}

bool lookedUpAsEventfd(int fd)
{
    char path[40] = "/proc/self/fd/";
    char digits[12];
    int n = 0;
    for (unsigned v = unsigned(fd); n == 0 || v > 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    std::size_t at = std::strlen(path);
    while (n > 0)
        path[at++] = digits[--n];
    path[at] = '\0';
    char target[64];
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::strcmp(target, "anon_inode:[eventfd]") == 0;
}

bool isEventfd(int fd)
{
    if (fd >= 0 && fd < FdLimit && (eventfdBits[fd / 64].load(std::memory_order_relaxed) >> (fd % 64)) & 1)
        return true;
    ++inShim;
    const bool found = lookedUpAsEventfd(fd);
    --inShim;
    if (found)
        markEventfd(fd, true);
    return found;
}

void noteWrite(int fd)
{
    if (!counting())
        return;
    if (isEventfd(fd)) {
        eventfdWrites.fetch_add(1, std::memory_order_relaxed);
        ++eventfdWritesThisCycle;
    } else {
        offence(ProcessThreadAudit::OtherWrite, otherWrites);
    }
}

inline void noteHeap()
{
    if (counting())
        offence(ProcessThreadAudit::Heap, heapCalls);
}
inline void noteLock()
{
    if (counting())
        offence(ProcessThreadAudit::Lock, lockCalls);
}
inline void noteStdio()
{
    if (counting())
        offence(ProcessThreadAudit::Stdio, stdioWrites);
}

// ---- the trampoline
struct Wrapped {
    JackProcessCallback callback;
    void* arg;
};
constexpr int MaxWrapped = 64;
Wrapped table[MaxWrapped];
std::atomic<int> tableUsed{0};

int trampoline(jack_nframes_t frames, void* arg)
{
    const Wrapped* w = static_cast<const Wrapped*>(arg);
    eventfdWritesThisCycle = 0;
    ++onProcessThread;
    const int result = w->callback(frames, w->arg);
    --onProcessThread;
    cycles.fetch_add(1, std::memory_order_relaxed);
    if (const uint64_t n = eventfdWritesThisCycle) {
        cyclesWithEventfdWrite.fetch_add(1, std::memory_order_relaxed);
        uint64_t most = mostEventfdWritesInACycle.load(std::memory_order_relaxed);
        while (n > most && !mostEventfdWritesInACycle.compare_exchange_weak(most, n))
            ;
    }
    return result;
}

void copyOut(ProcessThreadAudit* out)
{
    std::memset(out, 0, sizeof *out);
    out->wrapped = wrapped.load();
    out->unaudited = unaudited.load();
    out->cycles = cycles.load();
    out->heapCalls = heapCalls.load();
    out->lockCalls = lockCalls.load();
    out->futexCalls = futexCalls.load();
    out->eventfdWrites = eventfdWrites.load();
    out->cyclesWithEventfdWrite = cyclesWithEventfdWrite.load();
    out->mostEventfdWritesInACycle = mostEventfdWritesInACycle.load();
    out->otherWrites = otherWrites.load();
    out->stdioWrites = stdioWrites.load();
    for (int k = 0; k < ProcessThreadAudit::Kinds; ++k)
        if (stackReady[k].load())
            std::memcpy(out->firstStack[k], firstStack[k], sizeof firstStack[k]);
}

__attribute__((destructor)) void reportAtExit()
{
    const char* path = getenv("TAVREL_PROCESS_AUDIT_REPORT");
    if (!path || !*path)
        return;
    ProcessThreadAudit a;
    copyOut(&a);
    char line[512];
    const int n = snprintf(line, sizeof line,
                           "pid %ld: wrapped %llu unaudited %llu cycles %llu heap %llu locks %llu futex %llu "
                           "eventfd-writes %llu in %llu cycles (most in one %llu) other-writes %llu stdio %llu\n",
                           long(getpid()), (unsigned long long)a.wrapped, (unsigned long long)a.unaudited,
                           (unsigned long long)a.cycles, (unsigned long long)a.heapCalls,
                           (unsigned long long)a.lockCalls, (unsigned long long)a.futexCalls,
                           (unsigned long long)a.eventfdWrites, (unsigned long long)a.cyclesWithEventfdWrite,
                           (unsigned long long)a.mostEventfdWritesInACycle, (unsigned long long)a.otherWrites,
                           (unsigned long long)a.stdioWrites);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || n <= 0)
        return;
    ssize_t ignored = write(fd, line, std::size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
    (void)ignored;
    close(fd);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void tavrel_process_thread_audit(ProcessThreadAudit* out)
{
    if (out)
        copyOut(out);
}

// ---- JACK

int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* arg)
{
    const auto next = REAL(jack_set_process_callback);
    if (!next)
        return -1;
    if (!backtraceReady.load()) {
        void* frames[4];
        backtrace(frames, 4);
        backtraceReady.store(true);
    }
    if (!callback)
        return next(client, callback, arg);
    const int slot = tableUsed.fetch_add(1);
    if (slot >= MaxWrapped) {
        unaudited.fetch_add(1);
        return next(client, callback, arg);
    }
    table[slot] = {callback, arg};
    wrapped.fetch_add(1);
    return next(client, &trampoline, &table[slot]);
}

// A process thread the program runs itself: not audited, and counted so that nobody takes silence for a pass.
int jack_set_process_thread(jack_client_t* client, JackThreadCallback callback, void* arg)
{
    const auto next = REAL(jack_set_process_thread);
    if (!next)
        return -1;
    if (callback)
        unaudited.fetch_add(1);
    return next(client, callback, arg);
}

// ---- heap

void* malloc(size_t size) noexcept
{
    noteHeap();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    noteHeap();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept
{
    noteHeap();
    return __libc_realloc(block, size);
}

void* reallocarray(void* block, size_t count, size_t size) noexcept
{
    noteHeap();
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(block, total);
}

void free(void* block) noexcept
{
    if (block)
        noteHeap();
    __libc_free(block);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    noteHeap();
    if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    const int saved = errno;
    void* block = __libc_memalign(alignment, size);
    errno = saved;
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    noteHeap();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    noteHeap();
    return __libc_memalign(alignment, size);
}

void* valloc(size_t size) noexcept
{
    noteHeap();
    return __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept
{
    noteHeap();
    return __libc_pvalloc(size);
}

// ---- locks

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return REAL(pthread_mutex_lock)(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return REAL(pthread_mutex_trylock)(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) noexcept
{
    noteLock();
    return REAL(pthread_mutex_timedlock)(mutex, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept
{
    noteLock();
    return REAL(pthread_rwlock_rdlock)(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept
{
    noteLock();
    return REAL(pthread_rwlock_wrlock)(lock);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) noexcept
{
    noteLock();
    return REAL(pthread_rwlock_tryrdlock)(lock);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* lock) noexcept
{
    noteLock();
    return REAL(pthread_rwlock_trywrlock)(lock);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* until) noexcept
{
    noteLock();
    return REAL(pthread_rwlock_timedrdlock)(lock, until);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* until) noexcept
{
    noteLock();
    return REAL(pthread_rwlock_timedwrlock)(lock, until);
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    noteLock();
    return REAL_COND(pthread_cond_wait)(cond, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* until)
{
    noteLock();
    return REAL_COND(pthread_cond_timedwait)(cond, mutex, until);
}

int pthread_cond_signal(pthread_cond_t* cond) noexcept
{
    noteLock();
    return REAL_COND(pthread_cond_signal)(cond);
}

int pthread_cond_broadcast(pthread_cond_t* cond) noexcept
{
    noteLock();
    return REAL_COND(pthread_cond_broadcast)(cond);
}

// Futexes reached through syscall() (Qt 6's QMutex when it must wait or wake); other numbers pass through.
long syscall(long number, ...) noexcept
{
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& v : a)
        v = va_arg(args, long);
    va_end(args);
    if (number == SYS_futex && counting())
        offence(ProcessThreadAudit::Futex, futexCalls);
    return REAL(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// ---- writes

int eventfd(unsigned int count, int flags) noexcept
{
    const int fd = REAL(eventfd)(count, flags);
    markEventfd(fd, true);
    return fd;
}

int close(int fd)
{
    markEventfd(fd, false);
    return REAL(close)(fd);
}

ssize_t write(int fd, const void* bytes, size_t size)
{
    noteWrite(fd);
    return REAL(write)(fd, bytes, size);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    noteWrite(fd);
    return REAL(writev)(fd, parts, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at)
{
    noteWrite(fd);
    return REAL(pwrite)(fd, bytes, size, at);
}

int eventfd_write(int fd, eventfd_t value)
{
    noteWrite(fd);
    return REAL(eventfd_write)(fd, value);
}

ssize_t send(int fd, const void* bytes, size_t size, int flags)
{
    noteWrite(fd);
    return REAL(send)(fd, bytes, size, flags);
}

ssize_t sendto(int fd, const void* bytes, size_t size, int flags, const struct sockaddr* to, socklen_t toSize)
{
    noteWrite(fd);
    return REAL(sendto)(fd, bytes, size, flags, to, toSize);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    noteWrite(fd);
    return REAL(sendmsg)(fd, message, flags);
}

// ---- stdio: a log line

size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream)
{
    noteStdio();
    return REAL(fwrite)(bytes, size, count, stream);
}

int fputs(const char* text, FILE* stream)
{
    noteStdio();
    return REAL(fputs)(text, stream);
}

int puts(const char* text)
{
    noteStdio();
    return REAL(puts)(text);
}

int fputc(int c, FILE* stream)
{
    noteStdio();
    return REAL(fputc)(c, stream);
}

int putc(int c, FILE* stream)
{
    noteStdio();
    return REAL(putc)(c, stream);
}

int putchar(int c)
{
    noteStdio();
    return REAL(putchar)(c);
}

int fflush(FILE* stream)
{
    noteStdio();
    return REAL(fflush)(stream);
}

int vfprintf(FILE* stream, const char* format, va_list args)
{
    noteStdio();
    return REAL(vfprintf)(stream, format, args);
}

int vprintf(const char* format, va_list args)
{
    noteStdio();
    return REAL(vprintf)(format, args);
}

int fprintf(FILE* stream, const char* format, ...)
{
    noteStdio();
    va_list args;
    va_start(args, format);
    const int n = REAL(vfprintf)(stream, format, args);
    va_end(args);
    return n;
}

int printf(const char* format, ...)
{
    noteStdio();
    va_list args;
    va_start(args, format);
    const int n = REAL(vprintf)(format, args);
    va_end(args);
    return n;
}

int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list args)
{
    noteStdio();
    return REAL(__vfprintf_chk)(stream, flag, format, args);
}

int __vprintf_chk(int flag, const char* format, va_list args)
{
    noteStdio();
    return REAL(__vprintf_chk)(flag, format, args);
}

int __fprintf_chk(FILE* stream, int flag, const char* format, ...)
{
    noteStdio();
    va_list args;
    va_start(args, format);
    const int n = REAL(__vfprintf_chk)(stream, flag, format, args);
    va_end(args);
    return n;
}

int __printf_chk(int flag, const char* format, ...)
{
    noteStdio();
    va_list args;
    va_start(args, format);
    const int n = REAL(__vprintf_chk)(flag, format, args);
    va_end(args);
    return n;
}

} // extern "C"
