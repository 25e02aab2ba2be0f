// Reading a JACK input's events as messages: a SysEx across events, one left open by another program, one
// that grows too long, events lost in between, and a new connection. Each event is one row's hex word;
// "gap" stands for events lost before the next one, "reset" for a new connection.
#include "device/JackEventReader.h"
#include "tests/support/LogCapture.h"

#include <QtTest>

namespace {

QByteArray filled(int size, char byte)
{
    return QByteArray(size, byte).toHex();
}

} // namespace

class TestJackEventReader : public QObject {
    Q_OBJECT

private slots:
    void readsEventsAsMessages_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("dropLines");

        QTest::newRow("messages pass one by one") << QStringList{"903c40", "b00740", "f07e00f7"}
                                                  << QStringList{"903c40", "b00740", "f07e00f7"} << 0;
        QTest::newRow("a SysEx in three parts") << QStringList{"f00102", "0304", "05f7"} << QStringList{"f0010203 0405f7"} << 0;
        QTest::newRow("an F7-only end") << QStringList{"f00102", "f7"} << QStringList{"f00102f7"} << 0;
        QTest::newRow("real time inside a SysEx") << QStringList{"f00102", "f8", "03f7"} << QStringList{"f8", "f0010203f7"}
                                                  << 0;
        QTest::newRow("an open SysEx ended by a note") << QStringList{"f00102", "903c40"}
                                                       << QStringList{"f00102", "903c40"} << 0;
        QTest::newRow("stray data outside a SysEx passes") << QStringList{"3c40"} << QStringList{"3c40"} << 0;

        // 73,000 bytes in 48-byte events after a control change: the held part is dropped at the limit and
        // every later data event of it is swallowed; the note after it passes.
        QStringList longSysEx{"b00740", "f0" + QString::fromLatin1(filled(47, 0x11))};
        for (int sent = 48; sent + 48 < 73000; sent += 48)
            longSysEx << QString::fromLatin1(filled(48, 0x22));
        longSysEx << "2233f7" << "903c40";
        QTest::newRow("a SysEx past 65,536 bytes") << longSysEx << QStringList{"b00740", "903c40"} << 1;
        QStringList cutByStatus = longSysEx.mid(0, 1500);
        cutByStatus << "c005" << "3c40";
        QTest::newRow("a skipped SysEx ends at a status byte")
            << cutByStatus << QStringList{"b00740", "c005", "3c40"} << 1;
        QTest::newRow("one event past the limit") << QStringList{"f0" + QString::fromLatin1(filled(65536, 0x01)), "0203f7", "f8"}
                                                  << QStringList{"f8"} << 1;
        QTest::newRow("exactly the limit is kept")
            << QStringList{"f0" + QString::fromLatin1(filled(65534, 0x01)), "f7"}
            << QStringList{"f0" + QString::fromLatin1(filled(65534, 0x01)) + "f7"} << 0;

        QTest::newRow("a loss in a SysEx drops it") << QStringList{"f00102", "gap", "0304", "05f7", "903c40"}
                                                    << QStringList{"903c40"} << 1;
        QTest::newRow("data right after a loss is skipped") << QStringList{"gap", "0304", "05f7", "903c40"}
                                                           << QStringList{"903c40"} << 0;
        QTest::newRow("a new connection forgets a held SysEx") << QStringList{"f00102", "reset", "0304f7", "903c40"}
                                                               << QStringList{"0304f7", "903c40"} << 0;
        QTest::newRow("a new connection ends a skip") << QStringList{"gap", "reset", "3c40"} << QStringList{"3c40"} << 0;
    }
    void readsEventsAsMessages()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        QFETCH(int, dropLines);
        LogCapture log;
        JackEventReader reader("test input:");
        QStringList got;
        for (const QString& e : events) {
            if (e == QLatin1String("gap")) {
                reader.gap();
                continue;
            }
            if (e == QLatin1String("reset")) {
                reader.reset();
                continue;
            }
            const QByteArray bytes = QByteArray::fromHex(e.toLatin1());
            reader.read(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                        [&](const uint8_t* b, std::size_t n) {
                            got << QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b), int(n)).toHex());
                        });
        }
        QStringList want;
        for (const QString& e : expected)
            want << QString(e).remove(' ');
        QCOMPARE(got, want);
        QCOMPARE(log.count("dropped a SysEx"), dropLines);
    }
};

QTEST_GUILESS_MAIN(TestJackEventReader)
#include "test_jack_event_reader.moc"
