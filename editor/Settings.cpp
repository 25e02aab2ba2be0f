/*
 * Shows the device's global settings as sliders, switches and a program-change combo built inside
 * formHost, and turns each user change into a stored value at once. slotValueChanged converts the
 * sender's value with the settingsvalues functions and emits signalStoreValue under the widget's
 * object name. The same change starts or keeps alive a debounce: saveTimer ticks, every change
 * sets saveTicks back to zero, and the tick that takes it past kQuietTicks stops the timer and
 * emits signalWriteSettings. slotRecallPreset fills the controls from a "Global" map with the
 * wiring taken down, so a load neither stores nor schedules a write.
 */
#include "editor/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "common/Timing.h"
#include "editor/SettingsValues.h"
#include "ui_settingsForm.h"

using namespace settingsvalues;

namespace {
// The look of the backlight slider while a first-generation device (which has no dimming) is connected.
const char* const kGreyedBacklightStyle =
    "QSlider::sub-page:horizontal{background: rgb(170, 170, 170) }"
    "QSlider::add-page:horizontal{background: rgb(170, 170, 170)}"
    "QSlider::handle:horizontal{background: rgb(0,0,0); border: none; width: 0px;}";
} // namespace

Settings::Settings(QWidget* parent, QSettings* settings) : QWidget(parent), appSettings(settings)
{
    // The form is built on a child widget, not on the tab itself, and slotRecallPreset searches
    // only this child, so it finds just the form's sliders and switches.
    formHost = new QWidget(this);
    setObjectName("Settings");
    ui = new Ui::settingsForm;
    ui->setupUi(formHost);
    midiThruCombo = ui->midiThruCombo;
    progchgRXchannel = ui->progchgRXchannel;
    qDebug() << "Instantiated settings ui elements/pointers";
    qDebug().noquote() << "settings - midiThru: " + midiThruCombo->objectName();

    setGeometry(0, 0, 745, 330);

    saveTimer = new QTimer(this);
    saveTimer->setObjectName("saveTimer");
    // The write request comes on the eleventh tick after the last change, because saveTicks must
    // exceed 10. With a tick of t ms the quiet pause is between 10t and 11t, since a running timer
    // is not restarted and the first tick after a change can come early.
    saveTimer->setTimerType(Qt::PreciseTimer);
    connect(saveTimer, SIGNAL(timeout()), this, SLOT(slotSaveSettingsTimeout()));
    saveTicks = 0;
    isTavrel2 = false;

    slotConnectElements();
    slotUpdateLabeLValues();
}

Settings::~Settings()
{
    delete ui;
}

// signalUpdateMIDIaux is wired to activated(), which Qt emits only for a choice the user makes, so
// filling or selecting ports here triggers no update.
void Settings::addThruPort(QString name) { midiThruCombo->addItem(name); }
QString Settings::thruPortText() { return midiThruCombo->currentText(); }
int Settings::findThruPort(QString name) { return midiThruCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive); }
void Settings::removeThruPort(int index) { midiThruCombo->removeItem(index); }
void Settings::setThruPortIndex(int index) { midiThruCombo->setCurrentIndex(index); }
void Settings::setThruPortText(QString name) { midiThruCombo->setCurrentText(name); }

bool Settings::savePending() const
{
    return saveTimer->isActive();
}

void Settings::slotEnableUIforTavrel2(bool istavrel2)
{
    // Stored first, so that if the value below changes, the label refreshed by that change already
    // uses the new generation.
    isTavrel2 = istavrel2;
    if (istavrel2) {
        ui->backlightBrightness->setEnabled(true);
        ui->backlightBrightness->setStyleSheet(QString());
    } else {
        // The connections stay: a value that really moves to full brightness is stored and sent.
        ui->backlightBrightness->setEnabled(false);
        ui->backlightBrightness->setValue(fullBacklight());
        ui->backlightBrightness->setStyleSheet(kGreyedBacklightStyle);
    }
}

// Each connection here has its twin in slotDisconnectElements. The string-based connect makes a
// new link each time it runs, so a connection made here but not undone there would be doubled at
// every recall.
void Settings::slotConnectElements()
{
    connect(ui->globalSensitivity, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    connect(ui->selectSensitivity, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    connect(ui->offThreshold, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    connect(ui->onThreshold, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    connect(ui->backlightBrightness, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    // The program-change combo feeds two receivers: the store path, and signalUpdateNRPNChannel,
    // which carries the raw index (16 for Disabled), not the stored -1.
    connect(progchgRXchannel, SIGNAL(currentIndexChanged(int)), this, SLOT(slotValueChanged()));
    connect(ui->resetGlobal, SIGNAL(clicked()), this, SLOT(slotResetGlobalSensitivity()));
    connect(ui->resetSelect, SIGNAL(clicked()), this, SLOT(slotResetSelectSensitivity()));
    connect(ui->resetThresholds, SIGNAL(clicked()), this, SLOT(slotResetThresholds()));
    connect(ui->midiVolume, SIGNAL(toggled(bool)), this, SLOT(slotValueChanged()));
    connect(ui->velocityOverride, SIGNAL(toggled(bool)), this, SLOT(slotValueChanged()));
    connect(midiThruCombo, SIGNAL(activated(int)), this, SIGNAL(signalUpdateMIDIaux()));
    connect(progchgRXchannel, SIGNAL(currentIndexChanged(int)), this, SIGNAL(signalUpdateNRPNChannel(int)));
}

void Settings::slotDisconnectElements()
{
    disconnect(ui->globalSensitivity, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    disconnect(ui->selectSensitivity, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    disconnect(ui->offThreshold, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    disconnect(ui->onThreshold, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    disconnect(ui->backlightBrightness, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
    disconnect(progchgRXchannel, SIGNAL(currentIndexChanged(int)), this, SLOT(slotValueChanged()));
    disconnect(ui->resetGlobal, SIGNAL(clicked()), this, SLOT(slotResetGlobalSensitivity()));
    disconnect(ui->resetSelect, SIGNAL(clicked()), this, SLOT(slotResetSelectSensitivity()));
    disconnect(ui->resetThresholds, SIGNAL(clicked()), this, SLOT(slotResetThresholds()));
    disconnect(ui->midiVolume, SIGNAL(toggled(bool)), this, SLOT(slotValueChanged()));
    disconnect(ui->velocityOverride, SIGNAL(toggled(bool)), this, SLOT(slotValueChanged()));
    disconnect(midiThruCombo, SIGNAL(activated(int)), this, SIGNAL(signalUpdateMIDIaux()));
    disconnect(progchgRXchannel, SIGNAL(currentIndexChanged(int)), this, SIGNAL(signalUpdateNRPNChannel(int)));
}

void Settings::slotUpdateLabeLValues()
{
    ui->label_key_sensitivity->setText(sensitivityLabel(ui->globalSensitivity->value()));
    ui->label_select->setText(selectLabel(ui->selectSensitivity->value()));
    ui->label_backlight_brightness->setText(backlightLabel(ui->backlightBrightness->value(), isTavrel2));
    ui->label_offThresh->setText(offThresholdLabel(ui->offThreshold->value()));
    ui->label_onThresh->setText(onThresholdLabel(ui->onThreshold->value()));
}

void Settings::slotValueChanged()
{
    // Every change restarts the quiet count; the timer itself runs only until the write request.
    if (!saveTimer->isActive())
        saveTimer->start(timing().settingsSaveTickMs);
    saveTicks = 0;

    // sender() is null when the slot is called directly; then only the debounce starts and nothing
    // is stored.
    QObject* from = sender();
    if (!from)
        return;
    const QString name = from->objectName();
    QVariant value;
    if (auto* slider = qobject_cast<QSlider*>(from)) {
        // For example, globalSensitivity at position 77 stores the double 0.77; every other slider
        // stores its position.
        value = storedSliderValue(name, slider->value());
    } else if (auto* box = qobject_cast<QCheckBox*>(from)) {
        box->setText(box->isChecked() ? "ENABLED" : "DISABLED");
        value = box->isChecked() ? 1 : 0;
    } else if (auto* combo = qobject_cast<QComboBox*>(from)) {
        value = combo->currentIndex();
        // The Disabled entry is matched by its text: index 16, Disabled, stores -1, while index 3,
        // Channel 4, stores 3.
        if (combo == progchgRXchannel && combo->currentText() == QLatin1String("Disabled"))
            value = -1;
    } else {
        // Any other sender, such as a button, stores nothing but has still started the debounce
        // above.
        return;
    }
    qDebug().noquote() << name + " value changed: " << value;
    // The widget's object name is the key, so each connected control must be named exactly as its
    // entry in the "Global" map.
    emit signalStoreValue(name, value);
    slotUpdateLabeLValues();
}

void Settings::slotRecallPreset(QVariantMap globals)
{
    // Loading shows the values without storing them or starting a write.
    slotDisconnectElements();
    // Each slider's object name is its map key; a name the map lacks reads as that entry's default
    // through sliderPosition.
    const QList<QSlider*> sliders = formHost->findChildren<QSlider*>();
    for (QSlider* slider : sliders) {
        const QString name = slider->objectName();
        slider->setValue(sliderPosition(globals, name));
    }
    const QList<QCheckBox*> boxes = formHost->findChildren<QCheckBox*>();
    for (QCheckBox* box : boxes)
        box->setChecked(switchState(globals, box->objectName()));
    progchgRXchannel->setCurrentIndex(channelIndex(globals));
    slotConnectElements();
    // The labels are refreshed here because the setValue calls above ran with the wiring down and
    // did not update them.
    slotUpdateLabeLValues();
}

void Settings::slotResetGlobalSensitivity()
{
    // With the wiring up, a position that really changes stores the default and starts the
    // debounce like a user change; a slider already at its default emits nothing.
    ui->globalSensitivity->setValue(defaultSliderPosition(ui->globalSensitivity->objectName()));
}

void Settings::slotResetSelectSensitivity()
{
    ui->selectSensitivity->setValue(defaultSliderPosition(ui->selectSensitivity->objectName()));
}

void Settings::slotResetThresholds()
{
    ui->onThreshold->setValue(defaultSliderPosition(ui->onThreshold->objectName()));
    ui->offThreshold->setValue(defaultSliderPosition(ui->offThreshold->objectName()));
}

void Settings::slotSaveSettingsTimeout()
{
    ++saveTicks;
    if (saveTicks > kQuietTicks) {
        saveTimer->stop();
        emit signalWriteSettings();
    }
}

void Settings::slotSavePendingSettings()
{
    if (!saveTimer->isActive())
        return;
    qDebug() << "settings: writing the change made just before closing";
    // Stopped before the emit so that savePending() is already false for anything reacting to the
    // write request; the ticks are reset so a later change counts from zero.
    saveTimer->stop();
    saveTicks = 0;
    emit signalWriteSettings();
}
