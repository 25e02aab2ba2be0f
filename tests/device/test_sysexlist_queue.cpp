// The list messages on their way out: DeviceManager's sigSysex connected to the device connection's
// slotSendSysEx as the main window connects it, the output queue cutting the message into paced pieces
// on an in-memory MIDI port, and the bytes that leave put together again and decoded.
#include "device/DeviceManager.h"
#include "support/FakeMidiBackend.h"
#include "device/MidiDeviceManager.h"
#include "device/Vesk_Ports.h"
#include "test_sysexlist_decoder.h"

#include <QtTest>
#include <functional>

namespace {

QByteArray patternRecords(int count)
{
    QByteArray image(count * 191, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 53 + 7) & 0xFF);
    return image;
}

void quietLog(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

class TestSysexListQueue : public QObject {
    Q_OBJECT
private:
    FakeMidiBackend* fake = nullptr;
    Vesk_Ports* ports = nullptr;
    MidiDeviceManager* device = nullptr;
    DeviceManager* sender = nullptr;

    // Sends one message through the queue and returns the pieces that left the port.
    QList<QByteArray> piecesOf(const std::function<void()>& send)
    {
        fake->clearSent();
        send();
        // Drain passes as the 1 ms timer would run them (each pass sends a few pieces at most).
        for (int pass = 0; pass < 1000 && (!device->queuedOutput().empty() || device->lastPieceMarkerSet()); ++pass)
            device->slotEmptyMIDIBuffer();
        return fake->sentMessages();
    }

private slots:
    void init()
    {
        qInstallMessageHandler(quietLog);
        fake = new FakeMidiBackend;
        ports = new Vesk_Ports(nullptr, fake);
        device = new MidiDeviceManager(nullptr, 22, "Tavrel", ports);
        device->slotStopPolling("test");
        fake->addDevicePorts("Tavrel2");
        ports->slotPollDevices();
        QVERIFY(device->slotUpdatePortIn(0));
        QVERIFY(device->slotUpdatePortOut(0));
        device->drainTimer.stop();        // the test drains by hand
        device->sysexChunkIntervalMs = 0;  // one pass sends every piece
        sender = new DeviceManager;
        QVERIFY(QObject::connect(sender, SIGNAL(sigSysex(uchar*,int)), device, SLOT(slotSendSysEx(uchar*,int))));
    }
    void cleanup()
    {
        delete sender;
        delete device;
        delete ports;
        delete fake;
        qInstallMessageHandler(nullptr);
    }

    // Every record count: full 48-byte pieces, then the rest in one piece that holds data before the
    // message's F7 (a list message is never a whole number of pieces, so no lone F7 goes out); a rest of
    // fewer than six bytes is padded with ten 00 bytes before the F7, which the device reads past.
    void presetListsLeaveWhole()
    {
        for (int count = 0; count <= 64; ++count) {
            QByteArray image = patternRecords(count);
            const QList<QByteArray> pieces =
                piecesOf([&] { sender->slot_sendPresets(reinterpret_cast<uchar*>(image.data()), count); });
            QVERIFY(device->outputQueueEmpty());
            QVERIFY(!pieces.isEmpty());
            QByteArray stream;
            for (int i = 0; i + 1 < pieces.size(); ++i) {
                QCOMPARE(pieces[i].size(), 48);
                stream += pieces[i];
            }
            QByteArray last = pieces.last();
            QVERIFY2(last.size() > 1 && last.endsWith(char(0xF7)), qPrintable(QString::number(count)));
            const QByteArray padding = QByteArray(10, '\0') + char(0xF7);
            if (last.size() < 16 && last.endsWith(padding)) {
                last.chop(padding.size());
                QVERIFY(!last.isEmpty() && last.size() < 5);
                last += char(0xF7);
            }
            stream += last;

            const DecodedList d = decodeList(stream);
            QVERIFY2(d.error.isEmpty(), qPrintable(QStringLiteral("%1 records: %2").arg(count).arg(d.error)));
            QCOMPARE(d.records.size(), count);
            for (int i = 0; i < count; ++i)
                QCOMPARE(d.records[i], image.mid(i * 191, 191));
            if (count == 64) {
                QCOMPARE(stream.size(), 14307);
                QCOMPARE(pieces.size(), 299);            // 298 full pieces and the last 3 bytes, padded
                QCOMPARE(pieces.last().size(), 13);
            }
        }
    }

    void settingsMessageLeavesInTwoPieces()
    {
        uchar record[15] = {0x00, 0x03, 0xDC, 0x28, 0x0A, 0x05, 0x0F, 0x14, 0xE6, 0x00, 0x0F, 0x09, 0x00, 0x01, 0x00};
        const QList<QByteArray> pieces = piecesOf([&] { sender->slot_sendSettings(record); });
        QCOMPARE(pieces.size(), 2);
        QCOMPARE(pieces[0].size(), 48);
        QCOMPARE(pieces[1].size(), 11);
        const DecodedList d = decodeList(pieces[0] + pieces[1]);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.commandBlock, hex("00 02 00 00 00 00"));
        QCOMPARE(d.records.value(0), QByteArray(reinterpret_cast<const char*>(record), 15));
    }
};

QTEST_MAIN(TestSysexListQueue)
#include "test_sysexlist_queue.moc"
