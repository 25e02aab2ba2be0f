// The process thread audit itself (process_thread_audit.so, in LD_PRELOAD): a JACK client of this test whose
// process callback does one thing a cycle when asked, from a table of what a process thread must not do
// and the one wake-up it may. Each row's counts move by exactly what the row did, so the end-to-end audit's
// zeros mean that nothing was done, and an eventfd write is told apart from any other write.
#include "ProcessThreadAudit.h"

#include <QtTest>

#include <jack/jack.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/futex.h>

namespace {

enum class Action {
    Nothing, MallocFree, NewDelete, StdMutex, ConditionNotify, FutexWake, EventfdWrite, RawEventfdWrite,
    EventfdWriteCall, PipeWrite, StdioLine, TwoEventfdWrites
};

struct Probe {
    std::atomic<int> action{-1};
    std::atomic<int> done{0};
    int eventFd = -1;     // made with eventfd(): the shim saw it made
    int rawEventFd = -1;  // made by the system call itself: the shim finds out what it is at its first write
    int pipeFds[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable condition;
    int futexWord = 0;

    static int process(jack_nframes_t, void* arg)
    {
        auto* p = static_cast<Probe*>(arg);
        const int a = p->action.exchange(-1);
        if (a < 0)
            return 0;
        p->run(Action(a));
        p->done.fetch_add(1);
        return 0;
    }

    void run(Action a)
    {
        const uint64_t one = 1;
        switch (a) {
        case Action::Nothing: break;
        case Action::MallocFree: {
            void* volatile block = std::malloc(64);
            std::free(block);
            break;
        }
        case Action::NewDelete: {
            std::atomic<int>* volatile object = new std::atomic<int>(1);
            delete object;
            break;
        }
        case Action::StdMutex: mutex.lock(); mutex.unlock(); break;
        case Action::ConditionNotify: condition.notify_one(); break;
        case Action::FutexWake: syscall(SYS_futex, &futexWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); break;
        case Action::EventfdWrite: (void)!write(eventFd, &one, sizeof one); break;
        case Action::RawEventfdWrite: (void)!write(rawEventFd, &one, sizeof one); break;
        case Action::EventfdWriteCall: eventfd_write(eventFd, 1); break;
        case Action::PipeWrite: (void)!write(pipeFds[1], "x", 1); break;
        case Action::StdioLine: std::fprintf(stderr, "a line from the process thread\n"); break;
        case Action::TwoEventfdWrites:
            (void)!write(eventFd, &one, sizeof one);
            (void)!write(eventFd, &one, sizeof one);
            break;
        }
    }
};

ProcessThreadAudit readAudit()
{
    ProcessThreadAudit a{};
    if (auto read = reinterpret_cast<ProcessThreadAuditReader>(dlsym(RTLD_DEFAULT, "tavrel_process_thread_audit")))
        read(&a);
    return a;
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestProcessThreadAudit : public QObject {
    Q_OBJECT
    jack_client_t* client = nullptr;
    Probe probe;

    // Asks the process callback to do `a` in its next cycle and waits until it has.
    bool doInACycle(Action a)
    {
        const int before = probe.done.load();
        probe.action.store(int(a));
        for (int i = 0; i < 2000 && probe.done.load() == before; ++i)
            QThread::msleep(1);
        return probe.done.load() != before;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(dlsym(RTLD_DEFAULT, "tavrel_process_thread_audit"),
                 "the process thread audit is not loaded: run this with LD_PRELOAD naming process_thread_audit.so");
        QVERIFY2(!qEnvironmentVariableIsEmpty("JACK_DEFAULT_SERVER"), "no private JACK server: use run_with_jack.sh");
        probe.eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        probe.rawEventFd = int(syscall(SYS_eventfd2, 0, EFD_CLOEXEC | EFD_NONBLOCK));
        QVERIFY(probe.eventFd >= 0 && probe.rawEventFd >= 0);
        QVERIFY(pipe2(probe.pipeFds, O_CLOEXEC | O_NONBLOCK) == 0);
        jack_status_t status;
        client = jack_client_open("audit probe", JackNoStartServer, &status);
        QVERIFY(client);
        QCOMPARE(jack_set_process_callback(client, &Probe::process, &probe), 0);
        QCOMPARE(jack_activate(client), 0);
        QVERIFY(doInACycle(Action::Nothing));
        const ProcessThreadAudit a = readAudit();
        QCOMPARE(a.wrapped, uint64_t(1));
        QCOMPARE(a.unaudited, uint64_t(0));
        QVERIFY(a.cycles > 0);
    }
    void cleanupTestCase()
    {
        if (client)
            jack_client_close(client);
        for (int fd : {probe.eventFd, probe.rawEventFd, probe.pipeFds[0], probe.pipeFds[1]})
            if (fd >= 0)
                close(fd);
    }

    void eachKindIsCounted_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("heap");
        QTest::addColumn<int>("locks");
        QTest::addColumn<int>("futex");
        QTest::addColumn<int>("eventfd");
        QTest::addColumn<int>("other");
        QTest::addColumn<int>("stdio");
        // The last row: the most eventfd writes in one cycle so far.
        QTest::newRow("nothing") << Action::Nothing << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("malloc and free") << Action::MallocFree << 2 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("new and delete") << Action::NewDelete << 2 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("std::mutex lock") << Action::StdMutex << 0 << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("condition notify") << Action::ConditionNotify << 0 << 1 << 0 << 0 << 0 << 0;
        QTest::newRow("futex wake through syscall()") << Action::FutexWake << 0 << 0 << 1 << 0 << 0 << 0;
        QTest::newRow("write to an eventfd") << Action::EventfdWrite << 0 << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("write to an eventfd made by the system call") << Action::RawEventfdWrite << 0 << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("eventfd_write()") << Action::EventfdWriteCall << 0 << 0 << 0 << 1 << 0 << 0;
        QTest::newRow("write to a pipe") << Action::PipeWrite << 0 << 0 << 0 << 0 << 1 << 0;
        QTest::newRow("stdio line") << Action::StdioLine << 0 << 0 << 0 << 0 << 0 << 1;
    }
    void eachKindIsCounted()
    {
        QFETCH(Action, action);
        QFETCH(int, heap);
        QFETCH(int, locks);
        QFETCH(int, futex);
        QFETCH(int, eventfd);
        QFETCH(int, other);
        QFETCH(int, stdio);
        const ProcessThreadAudit before = readAudit();
        // What this thread does meanwhile is no process thread's.
        QByteArray noise(4096, 'x');
        std::fflush(stdout);
        QVERIFY(doInACycle(action));
        QCOMPARE(noise.size(), 4096);
        const ProcessThreadAudit after = readAudit();
        QCOMPARE(int(after.heapCalls - before.heapCalls), heap);
        QCOMPARE(int(after.lockCalls - before.lockCalls), locks);
        QCOMPARE(int(after.futexCalls - before.futexCalls), futex);
        QCOMPARE(int(after.eventfdWrites - before.eventfdWrites), eventfd);
        QCOMPARE(int(after.otherWrites - before.otherWrites), other);
        QCOMPARE(int(after.stdioWrites - before.stdioWrites), stdio);
        QCOMPARE(after.mostEventfdWritesInACycle, uint64_t(eventfd > 0 || before.mostEventfdWritesInACycle ? 1 : 0));
        QVERIFY(after.cycles > before.cycles);
    }

    // Two wake-ups in one cycle show as the most in a cycle; the first call of each kind left its call stack.
    void mostInACycleAndFirstStacks()
    {
        QVERIFY(doInACycle(Action::TwoEventfdWrites));
        const ProcessThreadAudit a = readAudit();
        QCOMPARE(a.mostEventfdWritesInACycle, uint64_t(2));
        for (int k = 0; k < ProcessThreadAudit::Kinds; ++k)
            QVERIFY2(a.firstStack[k][0] != 0, qPrintable(QString("no call stack of kind %1").arg(k)));
        Dl_info info{};
        QVERIFY(dladdr(reinterpret_cast<void*>(a.firstStack[ProcessThreadAudit::Heap][0]), &info));
        QVERIFY2(QByteArray(info.dli_fname).endsWith("process_thread_audit.so"), info.dli_fname);
    }
};

QTEST_MAIN(TestProcessThreadAudit)
#include "test_process_thread_audit.moc"
