#pragma once
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class Modlines;

// The "MIDI Parameters" tab: voices A and B, CV settings and two to six modline rows.
class MidiTab : public QWidget {
    Q_OBJECT
public:
    explicit MidiTab(QWidget* parent);

    QWidget* formHost = nullptr;
    QList<Modlines*> modlines;  // rows 1..6 at indices 0..5
    int numModlinesShowing = 2;
    bool tabShowing = false;
    QStringList modlineDestinations;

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
    void slotRecallShowingModlines(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotTabView(int index);
    void slotEnableUIforTavrel2(bool istavrel2);
    void slotAddOrSubtractModlines();
    void slotWindowHeight(int numModlinesShowing);
};
