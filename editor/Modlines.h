#pragma once
#include <QList>
#include <QMetaMethod>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace Ui {
class modlineForm;
}

// One modline row of the "MIDI Parameters" tab: destination, CC number, the sources of voices A and B,
// gain, offset, curve, minimum and maximum of "modline<n>". Every change is stored into the current preset.
// Row 1 (index 0) has the fixed destination "Note", no CC number and velocity sources only; its voice-B
// source switches voice B on and off.
class Modlines : public QWidget {
    Q_OBJECT
public:
    Modlines(QWidget* parent, int modlineInstance);
    ~Modlines() override;

    // Why the destination menu is rebuilt: the row's own destination choice (which picks sources), a
    // preset recall (the row's own recall then applies the "Off" rule to the recalled sources), or another
    // row's change.
    enum class MenuRebuild { OwnChange, Recall, OtherRow };
    void recallDestinations(const QStringList& destMenuList, const QString& recallText, MenuRebuild cause);

    QWidget* formHost = nullptr;
    int modlineInstance = 0;
    bool sourceBEnabled = false;
    bool destinationActive = false;
    Ui::modlineForm* modlineForm = nullptr;

signals:
    void signalStoreValue(QString name, QVariant value, int presetNum);
    void signalCheckSavedState();
    void signalUpdateDestinationsOnChange(int modlineInstance, QString selectedDest);
    void signalSourceBOff();
    void signalSourceBOn(int);

public slots:
    void slotConnectElements();
    void slotDisconnectElements();
    void slotValueChanged();
    void slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotRecallDestinations(QStringList destMenuList, QString recallText);
    void slotHideModline(int num, int index);
    void slotDisableSourceB();
    void slotEnableSourceB(int);

private:
    QString key(const QString& field) const;
    void applyDestinationWidth(const QString& destination);
    void applyOffRule();

    // The editing widgets below formHost with their change signals, found once (the form never changes).
    QList<QPair<QWidget*, QMetaMethod>> editingWidgets;
    QMetaMethod valueChangedSlot;
    // Set while the row's own destination change rebuilds the menus.
    bool ownDestinationChange = false;
};
