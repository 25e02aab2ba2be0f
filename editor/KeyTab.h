#pragma once
#include <QList>
#include <QVariantMap>
#include <QWidget>

class KeyEdit;

// The "Note Entry" tab: thirteen key editors and the graphic keyboard.
class KeyTab : public QWidget {
    Q_OBJECT
public:
    explicit KeyTab(QWidget* parent);

    QWidget* formHost = nullptr;
    QList<KeyEdit*> keyEdits;   // index = key instance 0..12
    int selectedKeyIndex = 0;

signals:
    void signalSetSelectionsFromKeyboard(int selectedKey, int noteOne, int noteTwo, int noteThree, int noteFour, int noteFive);

public slots:
    void slotRecallPreset(QVariantMap preset, QVariantMap jsonMasterMapCopy);
    void slotReleaseSelectedKeys(int selectedKeyNum);
};
