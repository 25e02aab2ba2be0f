// The main-window form and the preset bar: display-name fields, preset menu, window sizing per tab and
// focus clearing.
#include "app/MainWindow.h"

#include "presets/PresetInterface.h"
#include "setlist/Setlist.h"
#include "ui_mainwindow.h"
#include "ui_saveasdialogform.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>

namespace {
QComboBox* displayField(Ui::MainWindow* ui, int k)
{
    switch (k) {
    case 1: return ui->preset_displayname_1;
    case 2: return ui->preset_displayname_2;
    case 3: return ui->preset_displayname_3;
    case 4: return ui->preset_displayname_4;
    }
    return nullptr;
}

// Index of the first item whose text equals `text` exactly (case-sensitive), or -1.
int exactItemIndex(const QComboBox* combo, const QString& text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text)
            return i;
    }
    return -1;
}

void placeCentred(QWidget* host, int centreX, int centreY, int width, int height)
{
    if (host)
        host->setGeometry(centreX - width / 2, centreY - height / 2, width, height);
}

void placeCentredKeepingSize(QWidget* host, int centreX, int centreY)
{
    if (host)
        host->move(centreX - host->width() / 2, centreY - host->height() / 2);
}
} // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A press on an empty part of the window or of the tab area takes the focus from whatever field has it.
    if (event->type() == QEvent::MouseButtonPress) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && isAncestorOf(focused))
            focused->clearFocus();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::slotConnectElements()
{
    for (int k = 1; k <= 4; ++k)
        connect(displayField(ui, k), &QComboBox::currentIndexChanged, this, &MainWindow::slotValueChanged);
}

void MainWindow::slotDisconnectElements()
{
    if (!ui)
        return;
    for (int k = 1; k <= 4; ++k)
        disconnect(displayField(ui, k), &QComboBox::currentIndexChanged, this, &MainWindow::slotValueChanged);
}

void MainWindow::slotValueChanged()
{
    if (QObject* source = sender()) {
        const char* className = source->metaObject()->className();
        // The display fields are combo boxes of a class of the program's own (see DeferredComboBox).
        if (auto* combo = qobject_cast<QComboBox*>(source)) {
            emit signalStoreValue(combo->objectName(), QVariant(combo->currentText()), -1);
        } else if (qstrcmp(className, "QLineEdit") == 0 && saveAsForm) {
            auto* field = static_cast<QLineEdit*>(source);
            if (!field->text().isEmpty()) {
                saveAsForm->save->setEnabled(true);
                saveAsForm->save->setDefault(true);
            } else {
                saveAsForm->save->setEnabled(false);
            }
        }
    }
    emit signalCheckSavedState();
}

void MainWindow::slotRecallPreset(QVariantMap preset, QVariantMap /*jsonMasterMapCopy*/)
{
    // The fields are disconnected while they are set, so a recall stores nothing.
    slotDisconnectElements();
    for (int k = 1; k <= 4; ++k) {
        const QString text = preset.value(QStringLiteral("preset_displayname_%1").arg(k)).toString();
        displayField(ui, k)->setCurrentIndex(exactItemIndex(ui->preset_displayname_1, text));
    }
    slotConnectElements();
}

void MainWindow::slotPopulatePresetMenu()
{
    if (presets)
        presets->slotPopulatePresetMenu(ui->presetmenu);
    // Only the delete confirmation carries "delete" in its name: after a delete the setlist drops the slots
    // that named the deleted preset.
    QObject* source = sender();
    if (source && source->objectName().contains(QLatin1String("delete")) && setlist) {
        setlist->slotRecallSetlist();
        setlist->slotPopulateSetlistAfterDelete(ui->presetmenu);
    }
}

void MainWindow::slotSetPresetMenu(int index)
{
    ui->presetmenu->setCurrentIndex(index);
    if (presets)
        presets->slotRecallPreset(index);
    if (setlist)
        setlist->slotRecallSetlist();
}

void MainWindow::slotTabSizing(int index)
{
    switch (index) {
    case 0:
        setFixedSize(windowWidth, 653);
        tabArea->setFixedHeight(500);
        break;
    case 1:
        // The MIDI tab answers the recall with its row count, which sets windowHeight and the tab heights.
        if (presets)
            presets->slotRecallPreset(-1);
        setFixedSize(windowWidth, windowHeight);
        break;
    case 2:
        setFixedSize(windowWidth, 678);
        tabArea->setFixedHeight(525);
        break;
    case 3:
        setFixedSize(windowWidth, 483);
        tabArea->setFixedHeight(330);
        break;
    default:
        break;
    }

    if (index == 3) {
        placeCentred(saveAsHost, 372, 237, 150, 123);
        placeCentred(deleteHost, 372, 237, 316, 74);
        placeCentred(aboutHost, 372, 237, 300, 200);
        placeCentredKeepingSize(importOldFoundHost, 372, 237);
        placeCentredKeepingSize(importOldNotFoundHost, 372, 237);
    } else {
        const int cx = windowWidth / 2;
        const int cy = windowHeight / 2;
        placeCentred(saveAsHost, cx, cy, 150, 123);
        placeCentred(deleteHost, cx, cy, 316, 74);
        placeCentred(aboutHost, cx, cy, 300, 200);
        placeCentredKeepingSize(importOldFoundHost, cx, cy);
        placeCentredKeepingSize(importOldNotFoundHost, cx, cy);
    }
    ui->Halv_link->raise();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    for (QWidget* overlay : {dimOverlay, pedalOverlay, cvOverlay}) {
        if (overlay)
            overlay->setGeometry(rect());
    }
}

void MainWindow::slotMidiTabHeight(int numModlinesShowing)
{
    const int h = 36 * numModlinesShowing + 477;
    setFixedHeight(h);
    tabArea->setFixedHeight(h - 153);
    midiParametersPage->setFixedHeight(h - 153);
    windowHeight = h;
}
