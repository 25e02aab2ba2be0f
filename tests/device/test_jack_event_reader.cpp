// Reading a JACK input's events as messages: a SysEx across events, one cut by another program's message,
// data that continues no SysEx, one that grows too long, events lost in between, and a new connection.
// Each event is one row's hex word; "gap" stands for events lost before the next one, "reset" for a new
// connection. The last column counts the reader's log lines (each drop says so once).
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

        // Two programs on one input: the device's messages land between the parts of another program's SysEx,
        // whose data would read as running-status controller messages (an NRPN) after them.
        QTest::newRow("a SysEx cut by a note is dropped") << QStringList{"f00102", "903c40"} << QStringList{"903c40"} << 1;
        QTest::newRow("the rest of a cut SysEx is skipped to its F7")
            << QStringList{"f07d", "b06300", "62060600", "b06301", "f8", "2600627f", "0603f7", "903c40"}
            << QStringList{"b06300", "b06301", "f8", "903c40"} << 1;
        QTest::newRow("a whole SysEx cuts a held one") << QStringList{"f00102", "f07e00060201f7", "0304f7"}
                                                       << QStringList{"f07e00060201f7"} << 1;
        QTest::newRow("a SysEx in parts after an open one arrives whole")
            << QStringList{"f00102", "903c40", "f07e01", "0203", "04f7"} << QStringList{"903c40", "f07e01020304f7"} << 1;
        QTest::newRow("data outside a SysEx is dropped with the rest of its SysEx")
            << QStringList{"3c40", "0102", "03f7", "b00740", "0405"} << QStringList{"b00740"} << 2;
        QTest::newRow("a lone F7 is no message") << QStringList{"f7", "903c40"} << QStringList{"903c40"} << 1;

        // 73,000 bytes in 48-byte events after a control change: the held part is dropped at the limit and
        // every later data event of it is swallowed; the note after it passes.
        QStringList longSysEx{"b00740", "f0" + QString::fromLatin1(filled(47, 0x11))};
        for (int sent = 48; sent + 48 < 73000; sent += 48)
            longSysEx << QString::fromLatin1(filled(48, 0x22));
        longSysEx << "2233f7" << "903c40";
        QTest::newRow("a SysEx past 65,536 bytes") << longSysEx << QStringList{"b00740", "903c40"} << 1;
        QStringList messagesInSkip = longSysEx.mid(0, 1500);
        messagesInSkip << "c005" << "3c40" << "2233f7" << "903c40";
        QTest::newRow("messages pass while a SysEx is skipped, its data does not")
            << messagesInSkip << QStringList{"b00740", "c005", "903c40"} << 1;
        QStringList clockInSkip = longSysEx.mid(0, 1420);  // about 68,000 bytes: past the limit
        clockInSkip << "f8" << QString::fromLatin1(filled(1999, 0x33)) << "2233f7" << "903c40";
        QTest::newRow("a clock inside the skipped part of 70,000 bytes")
            << clockInSkip << QStringList{"b00740", "f8", "903c40"} << 1;
        QTest::newRow("one event past the limit") << QStringList{"f0" + QString::fromLatin1(filled(65536, 0x01)), "0203f7", "903c40"}
                                                  << QStringList{"903c40"} << 1;
        QTest::newRow("a part that takes the held SysEx one past the limit")
            << QStringList{"f0" + QString::fromLatin1(filled(65534, 0x01)), "02f7", "903c40"} << QStringList{"903c40"} << 1;
        QTest::newRow("exactly the limit is kept")
            << QStringList{"f0" + QString::fromLatin1(filled(65534, 0x01)), "f7"}
            << QStringList{"f0" + QString::fromLatin1(filled(65534, 0x01)) + "f7"} << 0;

        QTest::newRow("a loss in a SysEx drops it") << QStringList{"f00102", "gap", "0304", "05f7", "903c40"}
                                                    << QStringList{"903c40"} << 1;
        QTest::newRow("data right after a loss is skipped") << QStringList{"gap", "0304", "05f7", "903c40"}
                                                           << QStringList{"903c40"} << 0;
        QTest::newRow("a new connection forgets a held SysEx") << QStringList{"f00102", "reset", "0304f7", "903c40"}
                                                               << QStringList{"903c40"} << 1;
        QTest::newRow("a new connection ends a skip") << QStringList{"gap", "reset", "3c40", "903c40"}
                                                      << QStringList{"903c40"} << 1;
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
        QCOMPARE(log.count("test input:"), dropLines);
    }
};

QTEST_GUILESS_MAIN(TestJackEventReader)
#include "test_jack_event_reader.moc"
