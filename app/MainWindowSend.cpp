// Sending the setlist and the settings to the device, and the save-state display: the SAVE button's
// colour, the send button's text and the dirty marks on the "Setlist" and "Settings" tab titles.
#include "app/MainWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "common/Platform.h"
#include "common/Timing.h"
#include "common/ValueCompare.h"
#include "device/DeviceRecords.h"
#include "device/MidiDeviceManager.h"
#include "presets/GlobalPresetInterface.h"
#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "ui_mainwindow.h"

namespace {

const char* const kSaveDirtyStyle = "QToolButton { background:red } QToolButton:pressed { background: rgb(230,0,134) }";
const char* const kSendText = "Send Setlist to Tavrel";
const char* const kSaveAndSendText = "Save and Send Setlist";
constexpr int kSetlistTab = 2;
constexpr int kSettingsTab = 3;

// A notice of the send. During a quit (the update window's close on the way out) it goes to the log
// instead of waiting for its button.
void tellUser(MainWindow* window, const QString& text)
{
    showNotice(text, {"OK", QSize(500, 200)}, window);
}

QString skippedText(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("\"%1\"").arg(name);
    return quoted.join(QStringLiteral(", "));
}

bool queueEmpty(const MidiDeviceManager* device)
{
    return device->outputQueueEmpty();
}

} // namespace

void MainWindow::slotDisplaySaveState(bool dirty)
{
    if (!ui)
        return;
    if (dirty) {
        ui->save->setStyleSheet(kSaveDirtyStyle);
        bool inSetlist = false;
        if (setlist) {
            const QString current = ui->presetmenu->currentText();
            for (auto it = setlist->setlistMap.constBegin(); it != setlist->setlistMap.constEnd() && !inSetlist; ++it)
                inSetlist = it.value().toString() == current;
        }
        ui->update->setText(inSetlist ? kSaveAndSendText : kSendText);
        saveBeforeSend = inSetlist;
    } else {
        ui->save->setStyleSheet(QString());
        ui->update->setText(kSendText);
        saveBeforeSend = false;
    }
}

void MainWindow::slotCleanUpSetlist()
{
    if (setlistSendActive) {
        // The stream of the running send is already queued whole; a second stream is not started inside
        // its wait. Once it has ended, one more send follows if anything changed meanwhile.
        qDebug() << "slotCleanUpSetlist: a setlist send is running; a further send follows when it ends";
        setlistSendRequestedAgain = true;
        return;
    }
    if (!presets || !setlist) {
        qDebug() << "slotCleanUpSetlist: the preset store or the setlist does not exist yet";
        return;
    }
    sendingPresets = true;
    if (saveBeforeSend) {
        presets->slotSavePreset();
        // The save's dirty report clears saveBeforeSend; still set, the save failed (the user was told why).
        if (saveBeforeSend) {
            qDebug() << "slotCleanUpSetlist: the current preset could not be saved; the setlist is not sent";
            sendingPresets = false;
            tellUser(this, "The setlist was not sent, because the current preset could not be saved.");
            return;
        }
    }
    setlist->slotCleanUpSetlist();
    slotSendPresets();
    // The dirty marks go only when the device holds what the tabs show.
    if (lastSetlistSendDelivered && device && device->isConnected && tabArea && tabArea->count() > kSettingsTab) {
        tabArea->setTabText(kSetlistTab, "Setlist");
        tabArea->setTabText(kSettingsTab, "Settings");
    }
}

void MainWindow::slotSendPresets()
{
    if (setlistSendActive) {
        qDebug() << "slotSendPresets: a setlist send is running; a further send follows when it ends";
        setlistSendRequestedAgain = true;
        return;
    }
    lastSetlistSendDelivered = false;
    const int n = setlist ? int(setlist->countSetlistEntries()) : 0;
    qDebug() << "slotSendPresets called - numPresets: " << n;
    if (n == 0) {
        sendingPresets = false;
        if (setlist)
            tellUser(this, "The setlist is empty: nothing was sent to the Tavrel.");
        return;
    }

    // Every filled slot takes the saved preset of its name (the highest-numbered one when several share
    // it). A slot whose name no saved preset carries is left out and the slots after it move up, so no
    // record of defaults ever takes its place.
    const DeviceRecords::SetlistSendPlan plan =
        DeviceRecords::planSetlistSend(setlist->setlistMap, presets ? presets->jsonMasterMap : QVariantMap());
    for (const QString& name : plan.skippedNames)
        qDebug().noquote() << "slotSendPresets: no saved preset named \"" + name + "\": slot skipped";
    if (plan.sendMap.isEmpty()) {
        sendingPresets = false;
        qDebug() << "slotSendPresets: no slot names a saved preset; nothing sent";
        tellUser(this, "No preset of the setlist was found among the saved presets (" + skippedText(plan.skippedNames)
                           + "), so nothing was sent. The Tavrel keeps its current setlist.");
        return;
    }
    QPointer<MidiDeviceManager> link(device);
    if (!link || !link->outPortOpen) {
        sendingPresets = false;
        qDebug() << "slotSendPresets: the Tavrel's output is not open; nothing sent";
        tellUser(this, "The setlist could not be sent: the Tavrel is not connected.");
        return;
    }

    setlistSendActive = true;
    setlistSendRequestedAgain = false;
    bool lost = false;
    bool drained = false;
    const QMetaObject::Connection watch = connect(link.data(), &MidiDeviceManager::signalConnected, this,
                                                  [&lost](bool up) { lost = lost || !up; });

    formatter.formatImage(plan.sendMap);

    // Keep the event loop turning while the queue's 1 ms drain sends the stream. A tick watches whether the
    // stream has left with the output open, and ends the wait when its time is up (on timing().clockMs).
    QPointer<MainWindow> self(this);
    ElapsedClock clock;
    clock.start();
    QEventLoop wait;
    QTimer tick;
    tick.setInterval(2);
    const int waitMs = timing().sendEventLoopMs;
    auto check = [&] {
        if (!link || !link->outPortOpen)
            lost = true;
        else if (!lost && !drained && queueEmpty(link)) {
            // The last piece has left; the device counts as having it only if its ports are still there
            // now. A device that vanished during the last pieces is otherwise seen only at the next poll.
            if (link->openPortsStillListed())
                drained = true;
            else
                lost = true;
        }
        if (clock.elapsed() >= waitMs)
            wait.quit();
    };
    connect(&tick, &QTimer::timeout, &wait, check);
    check();
    if (clock.elapsed() < waitMs) {
        tick.start();
        wait.exec();
        tick.stop();
    }
    if (!self)
        return;  // the window went away during the wait
    disconnect(watch);
    setlistSendActive = false;
    sendingPresets = false;

    // JACK announces a vanished device's ports a few hundred milliseconds late, so a send can drain into
    // a device that is already gone: a loss seen at any time during the wait outweighs the drain.
    lastSetlistSendDelivered = drained && !lost;
    if (lastSetlistSendDelivered) {
        lastSentSetlist = plan.sendMap;
        qDebug() << "slotSendPresets: setlist sent -" << plan.sendMap.size() << "presets";
    } else if (lost) {
        qDebug() << (drained ? "slotSendPresets: the Tavrel went away before the send was confirmed; send incomplete"
                             : "slotSendPresets: the Tavrel's output closed before the setlist had left; send incomplete");
        tellUser(this, "The connection to the Tavrel was lost while the setlist was being sent, so the Tavrel did "
                       "not receive it completely. Reconnect the Tavrel and send the setlist again.");
    } else {
        qDebug() << "slotSendPresets: the setlist is still leaving the output queue";
    }
    if (!plan.skippedNames.isEmpty()) {
        tellUser(this, "These setlist slots name no saved preset and were left out; the presets after them moved up: "
                           + skippedText(plan.skippedNames) + ".");
    }

    if (setlistSendRequestedAgain && self) {
        setlistSendRequestedAgain = false;
        const bool changed = saveBeforeSend || !lastSetlistSendDelivered ||
                             !mapsEqual(DeviceRecords::planSetlistSend(setlist->setlistMap, presets->jsonMasterMap).sendMap,
                                        lastSentSetlist);
        if (changed) {
            qDebug() << "slotSendPresets: sending the setlist once more, as asked during the send";
            QTimer::singleShot(0, this, SLOT(slotCleanUpSetlist()));
        } else {
            qDebug() << "slotSendPresets: nothing changed since the send; no second send";
        }
    }
}

void MainWindow::slotSendSettings()
{
    if (sendingPresets) {
        QTimer::singleShot(timing().settingsSendRetryMs, this, SLOT(slotSendSettings()));
        return;
    }
    qDebug() << "slotSendSettings called";
    if (!globals) {
        // Before the settings are read the device keeps its own rather than receiving defaults.
        qDebug() << "slotSendSettings: the settings are not loaded yet; nothing sent";
        return;
    }
    formatter.formatSettings(globals->settingsMap());
}

void MainWindow::slotShowGlobalDirtyStates()
{
    qDebug() << "slotShowGlobalDirtyStates called";
    QObject* from = sender();
    if (!connected || !from || !tabArea)
        return;
    const QString senderName = from->objectName();
    qDebug().noquote() << "senderName: " + senderName;
    if (senderName.contains("Settings")) {
        if (tabArea->count() > kSettingsTab)
            tabArea->setTabText(kSettingsTab, "*Settings");
    } else if (tabArea->count() > kSetlistTab) {
        tabArea->setTabText(kSetlistTab, "*Setlist");
    }
}
