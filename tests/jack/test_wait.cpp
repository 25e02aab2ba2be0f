// The end-to-end tests' wait (jacktest::waitFor) on its own, without a MIDI system: it must end at its time
// limit, or as soon as its condition holds, even when no timer runs and no event arrives (a test's tear-down
// stops the port poll, and a vanished device's ports may be announced late or never).
#include "jack/JackTestSupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

class TestWait : public QObject {
    Q_OBJECT
private slots:
    void endsWithoutEvents_data()
    {
        QTest::addColumn<int>("holdsAfterMs");  // -1: never
        QTest::addColumn<bool>("expected");
        QTest::newRow("never holds: ends at its limit") << -1 << false;
        QTest::newRow("set by another thread, no event") << 50 << true;
    }
    void endsWithoutEvents()
    {
        QFETCH(int, holdsAfterMs);
        QFETCH(bool, expected);
        constexpr int kLimitMs = 200;
        // Only this thread's late event would wake a loop that sleeps until the next event: a wait that needs
        // it ends at 1.5 s, far past its limit.
        constexpr int kLateEventMs = 1500;
        std::atomic<bool> holds{false};
        std::thread other([&] {
            if (holdsAfterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(holdsAfterMs));
                holds.store(true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kLateEventMs));
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
        });
        QElapsedTimer clock;
        clock.start();
        const bool result = jacktest::waitFor([&] { return holds.load(); }, kLimitMs);
        const qint64 waited = clock.elapsed();
        other.join();
        QCOMPARE(result, expected);
        QVERIFY2(waited < kLimitMs + 1000, qPrintable(QString("waited %1 ms").arg(waited)));
    }
};

QTEST_GUILESS_MAIN(TestWait)
#include "test_wait.moc"
