// What idle JACK clients cost the server: its CPU with no client of this program, with twenty clients
// activated without a process callback (as the port listing client is: activated only to receive port
// notifications), and with one client that has a process callback (as every open RtMidi port has), each
// over the same span, twice. Run through the JACK wrapper, which starts a private server and names it:
//   tests/jack/run_with_jack.sh build/bench/bench_jack_clients [seconds per step]
#include <jack/jack.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unistd.h>

namespace {

double seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int process(jack_nframes_t, void*)
{
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int span = argc > 1 ? std::atoi(argv[1]) : 15;
    const char* serverPid = std::getenv("TAVREL_JACKD_PID");
    clockid_t server = 0;
    if (!serverPid || clock_getcpuclockid(pid_t(std::atoi(serverPid)), &server) != 0) {
        std::fprintf(stderr, "bench_jack_clients: run this through tests/jack/run_with_jack.sh\n");
        return 1;
    }
    auto measure = [&](const char* what) {
        const double cpu0 = seconds(server), own0 = seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
        sleep(unsigned(span));
        const double wall = seconds(CLOCK_MONOTONIC) - wall0;
        std::printf("%-55s server %.3f%%, this process %.3f%% of one core\n", what,
                    (seconds(server) - cpu0) / wall * 100, (seconds(CLOCK_PROCESS_CPUTIME_ID) - own0) / wall * 100);
        std::fflush(stdout);
    };
    for (int round = 0; round < 2; ++round) {
        measure("no client of this program");
        std::vector<jack_client_t*> quiet;
        for (int i = 0; i < 20; ++i) {
            jack_client_t* c = jack_client_open("Quiet", JackNoStartServer, nullptr);
            if (!c) {
                std::fprintf(stderr, "bench_jack_clients: no JACK server\n");
                return 1;
            }
            jack_set_port_registration_callback(c, [](jack_port_id_t, int, void*) {}, nullptr);
            jack_activate(c);
            quiet.push_back(c);
        }
        measure("20 clients activated without a process callback");
        for (jack_client_t* c : quiet)
            jack_client_close(c);
        jack_client_t* busy = jack_client_open("Busy", JackNoStartServer, nullptr);
        if (!busy)
            return 1;
        jack_set_process_callback(busy, process, nullptr);
        jack_activate(busy);
        measure("1 client with a process callback");
        jack_client_close(busy);
    }
    return 0;
}
