#pragma once
#include <QVariantMap>
#include <QWidget>

// Editor of one key's five notes on the "Note Entry" tab.
class KeyEdit : public QWidget {
    Q_OBJECT
public:
    KeyEdit(QWidget* parent, int keyInstance);

    int keyInstance = 0;
    QWidget* formHost = nullptr;
    bool isSelected = false;

signals:
    void signalStoreValue(QString name, QVariant value, int presetNum);
    void signalCheckSavedState();
    void signalSelectedKeyNum(int selectedKeyInstance);
    void signalSelectedKeyNotes(int keyInstance, int noteOne, int noteTwo, int noteThree, int noteFour, int noteFive);
    void signalChangeNoteSelection(int keyInstance, int noteOne, int noteTwo, int noteThree, int noteFour, int noteFive);

public slots:
    void slotConnectElements();
    void slotDisconnectElements();
    void slotValueChanged();
    void slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotSelectKey();
    void slotDeselectKey();
    void slotSelectKeysFromKeyboard(int selectedKey, int noteOne, int noteTwo, int noteThree, int noteFour, int noteFive);
};
