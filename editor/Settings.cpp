#include "editor/Settings.h"

#include <QComboBox>
#include <QSettings>
#include <QTimer>

Settings::Settings(QWidget* parent, QSettings* settings) : QWidget(parent), appSettings(settings)
{
    setObjectName("Settings");
    formHost = new QWidget(this);
    midiThruCombo = new QComboBox(formHost);
    midiThruCombo->setObjectName("midiThruCombo");
    midiThruCombo->addItem("None");
    progchgRXchannel = new QComboBox(formHost);
    progchgRXchannel->setObjectName("progchgRXchannel");
    saveTimer = new QTimer(this);
    connect(midiThruCombo, SIGNAL(activated(int)), this, SIGNAL(signalUpdateMIDIaux()));
}

void Settings::addThruPort(QString name) { midiThruCombo->addItem(name); }
QString Settings::thruPortText() { return midiThruCombo->currentText(); }
int Settings::findThruPort(QString name) { return midiThruCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive); }
void Settings::removeThruPort(int index) { midiThruCombo->removeItem(index); }
void Settings::setThruPortIndex(int index) { midiThruCombo->setCurrentIndex(index); }
void Settings::setThruPortText(QString name) { midiThruCombo->setCurrentText(name); }

void Settings::slotEnableUIforTavrel2(bool istavrel2) { isTavrel2 = istavrel2; }
void Settings::slotConnectElements() {}
void Settings::slotDisconnectElements() {}
void Settings::slotUpdateLabeLValues() {}
void Settings::slotValueChanged() {}
void Settings::slotRecallPreset(QVariantMap) {}
void Settings::slotSaveSettingsTimeout() {}
