#pragma once
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class SelectAllSpinBox;
namespace Ui {
class keyEditForm;
}

// Editor of one key's five notes on the "Note Entry" tab. Each note change is named, reported to the key
// tab and stored into the current preset as "keyNN_noteM". Clicking the key or focusing one of its fields
// makes it the selected key.
class KeyEdit : public QWidget {
    Q_OBJECT
public:
    KeyEdit(QWidget* parent, int keyInstance);
    ~KeyEdit() override;

    int keyInstance = 0;
    QWidget* formHost = nullptr;
    Ui::keyEditForm* ui = nullptr;
    QStringList noteNames;
    QStringList octaveNames;
    bool isSelected = false;

    // The five note boxes' values, note1 first.
    QList<int> notes() const;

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
    QString slotSetKeyName(int note);
    void slotPopulateKeyNameLists();
    void slotSelectKeysFromKeyboard(int selectedKey, int noteOne, int noteTwo, int noteThree, int noteFour, int noteFive);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The selected or the key's own look on the frame and its fields.
    void showSelected(bool selected);

    SelectAllSpinBox* noteBoxes[5] = {};
    class QLineEdit* nameFields[5] = {};
};
