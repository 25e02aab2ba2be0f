#pragma once
// Sends the device image: turns the preset records or the settings record into one SysEx list message
// (built in the list encoder's static buffer) and hands it on with sigSysex. The main window connects
// sigSysex to the device connection's slotSendSysEx, which copies and queues the bytes during the call.
#include <QObject>

class DeviceManager : public QObject {
    Q_OBJECT
public:
    explicit DeviceManager(QObject* parent = nullptr);

signals:
    // The complete message, F0 to F7 inclusive; the bytes stay valid until the next message is built.
    void sigSysex(uchar* sysex, int len);

public slots:
    // presetCount consecutive 191-byte records at presetImage (0 to 64 records).
    void slot_sendPresets(uchar* presetImage, int presetCount);
    // The 15-byte settings record.
    void slot_sendSettings(uchar* settingsImage);
};
