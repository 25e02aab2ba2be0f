// Nothing but MIDI on JACK's process thread: a started main window against the simulated device process,
// run under the process thread audit (process_thread_audit.so in LD_PRELOAD, which ctest sets). The device
// is recognised, a pedal NRPN stream arrives for a few seconds and a calibration record arrives as one SysEx
// in 48-byte events; every message reaches the window in order, and while the program's process callback
// ran there was no heap call, no lock, no write but to an eventfd, at most one of those a cycle, and no
// stdio line. The counters of each stage are printed; a failure names them and the call stack of the first
// offending call of each kind.
#include "JackTestSupport.h"
#include "MainWindowFixture.h"
#include "ProcessThreadAudit.h"

#include "device/MidiDeviceManager.h"
#include "device/Vesk_Decode.h"
#include "support/SimulatedDevice.h"
#include "ui_mainwindow.h"

#include <QToolButton>

#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>

namespace {

ProcessThreadAuditReader auditReader()
{
    return reinterpret_cast<ProcessThreadAuditReader>(dlsym(RTLD_DEFAULT, "tavrel_process_thread_audit"));
}

ProcessThreadAudit readAudit()
{
    ProcessThreadAudit a{};
    if (ProcessThreadAuditReader read = auditReader())
        read(&a);
    return a;
}

QString counters(const ProcessThreadAudit& a)
{
    return QString("%1 cycles (%2 callbacks audited, %3 not); heap calls %4, lock calls %5, futex calls %6, "
                   "eventfd writes %7 in %8 cycles (at most %9 in one), other writes %10, stdio lines %11")
        .arg(a.cycles).arg(a.wrapped).arg(a.unaudited).arg(a.heapCalls).arg(a.lockCalls).arg(a.futexCalls)
        .arg(a.eventfdWrites).arg(a.cyclesWithEventfdWrite).arg(a.mostEventfdWritesInACycle).arg(a.otherWrites)
        .arg(a.stdioWrites);
}

ProcessThreadAudit since(const ProcessThreadAudit& now, const ProcessThreadAudit& before)
{
    ProcessThreadAudit d = now;
    d.cycles -= before.cycles;
    d.heapCalls -= before.heapCalls;
    d.lockCalls -= before.lockCalls;
    d.futexCalls -= before.futexCalls;
    d.eventfdWrites -= before.eventfdWrites;
    d.cyclesWithEventfdWrite -= before.cyclesWithEventfdWrite;
    d.otherWrites -= before.otherWrites;
    d.stdioWrites -= before.stdioWrites;
    return d;  // "at most in one cycle" stays the run's
}

QString frameName(uintptr_t address)
{
    Dl_info info{};
    // A return address points behind its call: the call itself is a byte earlier.
    if (!dladdr(reinterpret_cast<void*>(address - 1), &info) || !info.dli_fname)
        return QString("0x%1").arg(address, 0, 16);
    const QString module = QString::fromLocal8Bit(info.dli_fname).section('/', -1);
    if (!info.dli_sname)
        return QString("%1+0x%2").arg(module).arg(address - reinterpret_cast<uintptr_t>(info.dli_fbase), 0, 16);
    int status = -1;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    const QString name = status == 0 && demangled ? QString::fromLatin1(demangled) : QString::fromLatin1(info.dli_sname);
    std::free(demangled);
    return QString("%1 (%2)").arg(name.left(160), module);
}

QString firstStacks(const ProcessThreadAudit& a)
{
    static const char* kinds[ProcessThreadAudit::Kinds] = {"heap call", "lock call", "futex call", "other write",
                                                          "stdio line"};
    QString out;
    for (int k = 0; k < ProcessThreadAudit::Kinds; ++k) {
        if (a.firstStack[k][0] == 0)
            continue;
        out += QString("\nfirst %1 on the process thread:").arg(kinds[k]);
        for (int i = 0, shown = 0; i < ProcessThreadAudit::Frames && a.firstStack[k][i]; ++i) {
            const QString name = frameName(a.firstStack[k][i]);
            if (name.startsWith("process_thread_audit.so+"))
                continue;  // the shim's own bookkeeping
            out += QString("\n  #%1 %2").arg(shown++).arg(name);
        }
    }
    return out;
}

} // namespace

class TestProcessThreadE2E : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;
    jacktest::PeerProcess sim{"TAVREL_SIM_DEVICE"};
    // The counters at the end of each stage, for the report.
    QList<QPair<QString, ProcessThreadAudit>> stages;
    ProcessThreadAudit lastMark{};

    void mark(const QString& stage)
    {
        const ProcessThreadAudit now = readAudit();
        stages.append({stage, since(now, lastMark)});
        lastMark = now;
    }
    QString report() const
    {
        QString out;
        for (const auto& s : stages)
            out += QString("\n  %1: %2").arg(s.first, -14).arg(counters(s.second));
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(auditReader(), "the process thread audit is not loaded: run this with LD_PRELOAD naming "
                                "process_thread_audit.so (ctest does); without it nothing would be checked");
        // The peers (the simulated device, jack_lsp) are other programs: not audited.
        qunsetenv("LD_PRELOAD");
        const QString problem = jacktest::midiSystemProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        jacktest::chooseMidiSystem();
        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->ports->backend->apiName(), jacktest::midiSystem());
        setDialogOverride([](const DialogRequest&) { return 0; });
        mark("start");
        // Recognition: the identity reply and the calibration record the window asks for on connecting.
        QVERIFY(sim.start({"--firmware", "1.0.7"}));
        QVERIFY(jacktest::waitFor([&] { return window->ui->connected->text() == QLatin1String("CONNECTED"); }, 15000));
        jacktest::waitFor([] { return false; }, 500);  // the calibration record that connecting asked for
        mark("recognition");
    }
    void cleanupTestCase()
    {
        sim.stop();
        setDialogOverride({});
        window.reset();
    }

    // Pedal readings as NRPN 86 for three seconds, as the device streams them while the pedal moves: each
    // one reaches the window, in order.
    void pedalStream()
    {
        QList<int> sent, received;
        auto conn = connect(window->device, &MidiDeviceManager::signalRxMidi_NRPN, this,
                            [&](uchar, int parameter, int value) {
                                if (parameter == 86)
                                    received << value;
                            });
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < 3000; ++i) {
            const int value = (i * 37) % 16384;
            QCOMPARE(sim.command("pedal " + QByteArray::number(value)), QByteArray("ok"));
            sent << value;
            // Bursts of readings (often several in one cycle), the event loop turning between them.
            QCoreApplication::processEvents();
            if (i % 4 == 3)
                jacktest::waitFor([] { return false; }, 3);
        }
        QVERIFY(jacktest::waitFor([&] { return received.size() >= sent.size(); }, 5000));
        disconnect(conn);
        mark("pedal stream");
        std::printf("pedal stream: %lld readings (4 messages each) in 3 s\n", static_cast<long long>(sent.size()));
        QCOMPARE(received, sent);
    }

    // A calibration record (a 270-byte payload) sent as one SysEx cut into 48-byte JACK events, the first
    // only beginning it: it reaches the window whole and is decoded.
    void sysExInPieces()
    {
        SimulatedDevice::Bytes payload(270);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i < 2 ? 1 : (i * 11) & 0x0F);
        const SimulatedDevice::Bytes packet = SimulatedDevice::devicePacket(22, 1, 5, payload);
        const QByteArray message(reinterpret_cast<const char*>(packet.data()), int(packet.size()));
        QVERIFY(message.size() > 4 * 48);
        QByteArray taken;
        QByteArray decoded;
        auto raw = connect(window->device, &MidiDeviceManager::signalRxSysExBA, this, [&](const QByteArray& m) {
            if (m.size() == message.size())
                taken = m;
        });
        auto packets = connect(window->decode, &Vesk_Decode::signalRxVeskPacket, this,
                               [&](uint8_t, uint8_t category, uint8_t type, uint8_t* bytes, uint16_t length) {
                                   if (category == 1 && type == 5)
                                       decoded = QByteArray(reinterpret_cast<const char*>(bytes), length);
                               });
        // Pieces in the same cycle and pieces a cycle or more apart: the SysEx is held across cycles, too.
        for (int at = 0; at < message.size(); at += 48) {
            QCOMPARE(sim.command("send " + message.mid(at, 48).toHex(' ')), QByteArray("ok"));
            if (at / 48 % 2 == 1)
                jacktest::waitFor([] { return false; }, 15);
        }
        QVERIFY(jacktest::waitFor([&] { return !taken.isEmpty() && !decoded.isEmpty(); }, 5000));
        disconnect(raw);
        disconnect(packets);
        mark("SysEx pieces");
        QCOMPARE(taken, message);
        QCOMPARE(decoded, QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size())));
    }

    // What the program's process callback did through all of it.
    void nothingButMidiOnTheProcessThread()
    {
        const ProcessThreadAudit a = readAudit();
        // The stacks go to the output: a failure message is cut at about a thousand characters.
        std::printf("process thread audit, by stage:%s%s\n", qPrintable(report()), qPrintable(firstStacks(a)));
        std::fflush(stdout);
        const QString all = "\nwhole run: " + counters(a) + " (by stage and the first calls' stacks above)";
        QVERIFY2(a.wrapped >= 1 && a.unaudited == 0,
                 qPrintable("the program's process callback did not run through the audit" + all));
        for (const auto& s : stages)
            if (s.first != "start")
                QVERIFY2(s.second.cycles > 0, qPrintable("no process cycle during " + s.first + all));
        QVERIFY2(a.heapCalls == 0, qPrintable("heap calls on JACK's process thread" + all));
        QVERIFY2(a.lockCalls == 0 && a.futexCalls == 0, qPrintable("locks on JACK's process thread" + all));
        QVERIFY2(a.otherWrites == 0 && a.stdioWrites == 0,
                 qPrintable("writes other than an eventfd wake-up on JACK's process thread" + all));
        QVERIFY2(a.mostEventfdWritesInACycle <= 1, qPrintable("more than one wake-up in a cycle" + all));
    }
};

QTEST_MAIN(TestProcessThreadE2E)
#include "test_process_thread_e2e.moc"
