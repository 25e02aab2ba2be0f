/* A call log of a process's JACK client and port life (LD_PRELOAD, by hand and in the stress scripts):
 * every jack_client_open, jack_activate, jack_deactivate, jack_client_close, jack_port_register,
 * jack_port_unregister, jack_connect, jack_disconnect and jack_port_disconnect, with the wall clock, the
 * thread and the outcome, one line each, appended to the file named by TAVREL_JACK_CALL_LOG. Scripts write
 * their own marks into the same file (a device's vanish and return), so the log shows what the program
 * did to JACK in between. A deactivation can be held on purpose until a file appears
 * (TAVREL_JACK_DEACTIVATE_HOLD), or made to send its process a SIGTERM at a set time inside it
 * (TAVREL_JACK_DEACTIVATE_SIGNAL_MS). */
#include <jack/jack.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

void note(const char* call, const char* what, long result)
{
    const char* path = getenv("TAVREL_JACK_CALL_LOG");
    if (!path || !*path)
        return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[768];
    const int n = snprintf(line, sizeof line, "%lld.%09ld %ld %s %s -> %ld\n", (long long)now.tv_sec, now.tv_nsec,
                           (long)syscall(SYS_gettid), call, what ? what : "-", result);
    if (n <= 0)
        return;
    /* One write per line on a file opened for appending: lines of several processes never mix. */
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
    (void)ignored;
    close(fd);
}

void notePorts(const char* call, const char* source, const char* destination, long result)
{
    char what[640];
    snprintf(what, sizeof what, "%s => %s", source ? source : "-", destination ? destination : "-");
    note(call, what, result);
}

} // namespace

#define REAL(name) static const auto real_##name = reinterpret_cast<decltype(&name)>(dlsym(RTLD_NEXT, #name))

jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    REAL(jack_client_open);
    jack_client_t* client;
    if (options & JackServerName) {
        va_list args;
        va_start(args, status);
        const char* server = va_arg(args, const char*);
        va_end(args);
        client = real_jack_client_open(name, options, status, server);
    } else {
        client = real_jack_client_open(name, options, status);
    }
    note("jack_client_open", name, client != nullptr);
    return client;
}

int jack_client_close(jack_client_t* client)
{
    REAL(jack_client_close);
    note("jack_client_close", "begin", 0);
    const int result = real_jack_client_close(client);
    note("jack_client_close", "end", result);
    return result;
}

int jack_activate(jack_client_t* client)
{
    REAL(jack_activate);
    const int result = real_jack_activate(client);
    note("jack_activate", jack_get_client_name(client), result);
    return result;
}

int jack_deactivate(jack_client_t* client)
{
    REAL(jack_deactivate);
    /* TAVREL_JACK_DEACTIVATE_HOLD: the path of a file; the deactivation waits until it exists (a slow end
     * that goes on once the test has done what it does meanwhile), announced by a line of its own. A test
     * that never makes the file holds it at most kHoldCapMs. */
    const char* hold = getenv("TAVREL_JACK_DEACTIVATE_HOLD");
    if (hold && *hold) {
        constexpr long kHoldCapMs = 60000;
        constexpr long kStepMs = 5;
        note("jack_deactivate", "holds", kHoldCapMs);
        for (long waited = 0; waited < kHoldCapMs && access(hold, F_OK) != 0; waited += kStepMs) {
            struct timespec wait = {0, kStepMs * 1000000};
            while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
        }
    }
    /* TAVREL_JACK_DEACTIVATE_SIGNAL_MS: the deactivation waits this long, then sends SIGTERM to its own
     * process and goes on once the signal is no longer pending (delivered, or the process is ending): a
     * signal that lands inside the end after the event loop at a set time, whatever a loaded machine does
     * to the test that watches. */
    const char* signalAfter = getenv("TAVREL_JACK_DEACTIVATE_SIGNAL_MS");
    const long signalAfterMs = signalAfter ? strtol(signalAfter, nullptr, 10) : 0;
    if (signalAfterMs > 0) {
        note("jack_deactivate", "waits before its SIGTERM", signalAfterMs);
        struct timespec wait = {signalAfterMs / 1000, (signalAfterMs % 1000) * 1000000};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        note("jack_deactivate", "sends SIGTERM", 0);
        kill(getpid(), SIGTERM);
        sigset_t pending;
        for (int step = 0; step < 12000 && sigpending(&pending) == 0 && sigismember(&pending, SIGTERM); ++step) {
            struct timespec tick = {0, 5000000};
            nanosleep(&tick, nullptr);
        }
        note("jack_deactivate", "SIGTERM delivered", 0);
    }
    const int result = real_jack_deactivate(client);
    note("jack_deactivate", "-", result);
    return result;
}

jack_port_t* jack_port_register(jack_client_t* client, const char* name, const char* type, unsigned long flags,
                                unsigned long size)
{
    REAL(jack_port_register);
    jack_port_t* port = real_jack_port_register(client, name, type, flags, size);
    note("jack_port_register", name, port != nullptr);
    return port;
}

int jack_port_unregister(jack_client_t* client, jack_port_t* port)
{
    REAL(jack_port_unregister);
    char name[320];
    snprintf(name, sizeof name, "%s", port ? jack_port_name(port) : "-");
    const int result = real_jack_port_unregister(client, port);
    note("jack_port_unregister", name, result);
    return result;
}

int jack_connect(jack_client_t* client, const char* source, const char* destination)
{
    REAL(jack_connect);
    const int result = real_jack_connect(client, source, destination);
    notePorts("jack_connect", source, destination, result);
    return result;
}

int jack_disconnect(jack_client_t* client, const char* source, const char* destination)
{
    REAL(jack_disconnect);
    const int result = real_jack_disconnect(client, source, destination);
    notePorts("jack_disconnect", source, destination, result);
    return result;
}

int jack_port_disconnect(jack_client_t* client, jack_port_t* port)
{
    REAL(jack_port_disconnect);
    char name[320];
    snprintf(name, sizeof name, "%s", port ? jack_port_name(port) : "-");
    note("jack_port_disconnect begin", name, 0);
    const int result = real_jack_port_disconnect(client, port);
    note("jack_port_disconnect", name, result);
    return result;
}
