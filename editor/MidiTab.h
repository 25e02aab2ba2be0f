#pragma once
#include <QList>
#include <QMetaMethod>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class Modlines;
class QComboBox;
class QSpinBox;
namespace Ui {
class midiTabForm;
}

// The "MIDI Parameters" tab: voices A and B, key and note mode, the CV outputs and two to six modline rows.
// It owns the six rows and the rules that join them: the destination limits between rows 2 to 6, voice B's
// channel following modline 1's voice-B source, and the number of visible rows.
class MidiTab : public QWidget {
    Q_OBJECT
public:
    explicit MidiTab(QWidget* parent);
    ~MidiTab() override;

    QWidget* formHost = nullptr;
    QList<Modlines*> modlines; // rows 1..6 at indices 0..5
    int numModlinesShowing = 2;
    bool tabShowing = false;
    QStringList modlineDestinations; // rows 2..6 at indices 0..4
    Ui::midiTabForm* midiTabForm = nullptr;

signals:
    void signalStoreValue(QString name, QVariant value, int presetNum);
    void signalCheckSavedState();
    void signalSourceBOn(int val);
    void signalSourceBOff();
    void signalDeleteModline(int numModlinesShowing, int index);
    void signalWindowHeight(int numModlinesShowing);

public slots:
    void slotConnectElements();
    void slotDisconnectElements();
    void slotValueChanged();
    void slotChangeDestMenus(int modNum, QString destination);
    void slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotRecallDestMenus(int modNum);
    void slotDisableSourceB();
    void slotEnableSourceB(int val);
    void slotTabView(int index);
    void slotEnableUIforTavrel2(bool istavrel2);
    void slotRecallShowingModlines(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotAddOrSubtractModlines();
    void slotWindowHeight(int numModlinesShowing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The ten voice spin boxes, in the order a recall loads them.
    QList<QSpinBox*> voiceBoxes() const;
    // The six CV output boxes, which only the second hardware generation uses.
    QList<QComboBox*> cvBoxes() const;
    // The eighteen editing widgets with their change signals, looked up once.
    QList<QPair<QWidget*, QMetaMethod>> editingWidgets;
    QMetaMethod valueChangedSlot;
    // Set while a recall rebuilds the rows' destination menus.
    bool recalling = false;
};
