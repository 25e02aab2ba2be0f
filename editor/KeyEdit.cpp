#include "editor/KeyEdit.h"

#include <QDebug>
#include <QLineEdit>
#include <QMouseEvent>

#include "editor/KeyNotes.h"
#include "editor/SelectAllSpinBox.h"
#include "ui_keyEditForm.h"

namespace {

const char* const blackKeyStyle =
    "QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding-left: 2px}"
    "QSpinBox:focus{border:none;outline:none;}"
    "QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding:1px1px1px3px;}"
    "QFrame{background-color:transparent;border:none;image:url(:/ui/ui_images/key_edit_background_black.svg)}";

const char* const whiteKeyStyle =
    "QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(65,65,65);color:rgb(242, 242, 242);padding-left: 2px;}"
    "QSpinBox:focus{border:none;outline:none;}"
    "QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(65,65,65);color:rgb(242, 242, 242);padding:1px1px1px3px;}"
    "QFrame{background-color:transparent;border:none;image:url(:/ui/ui_images/key_edit_background_white.svg)}";

// On the selected key's frame: overrides the key's own style for the frame and its ten fields.
const char* const selectedKeyStyle =
    "QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding-left: 2px}"
    "QSpinBox:focus{border:none;outline:none;}"
    "QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding:1px1px1px3px;}"
    "QFrame{background-color:transparent;border:none;image:url(:/ui/ui_images/key_edit_background_blue.svg)}";

} // namespace

KeyEdit::KeyEdit(QWidget* parent, int instance)
    : QWidget(parent), keyInstance(instance), ui(new Ui::keyEditForm)
{
    formHost = new QWidget(this);
    setObjectName(keynotes::keyObjectName(instance));

    ui->setupUi(formHost);
    noteBoxes[0] = ui->note1;
    noteBoxes[1] = ui->note2;
    noteBoxes[2] = ui->note3;
    noteBoxes[3] = ui->note4;
    noteBoxes[4] = ui->note5;
    nameFields[0] = ui->lineEdit1;
    nameFields[1] = ui->lineEdit2;
    nameFields[2] = ui->lineEdit3;
    nameFields[3] = ui->lineEdit4;
    nameFields[4] = ui->lineEdit5;

    setGeometry(keynotes::keyEditRect(instance));
    setStyleSheet(keynotes::isBlackKey(instance) ? blackKeyStyle : whiteKeyStyle);

    slotPopulateKeyNameLists();

    // Key 0 starts selected; nothing is connected yet, so only the highlight changes.
    if (keyInstance == 0)
        slotSelectKey();

    for (SelectAllSpinBox* box : noteBoxes)
        box->installEventFilter(this);
    for (QLineEdit* field : nameFields)
        field->installEventFilter(this);
}

KeyEdit::~KeyEdit()
{
    delete ui;
}

QList<int> KeyEdit::notes() const
{
    return {noteBoxes[0]->value(), noteBoxes[1]->value(), noteBoxes[2]->value(), noteBoxes[3]->value(),
            noteBoxes[4]->value()};
}

void KeyEdit::slotConnectElements()
{
    for (SelectAllSpinBox* box : noteBoxes)
        connect(box, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
}

void KeyEdit::slotDisconnectElements()
{
    for (SelectAllSpinBox* box : noteBoxes)
        disconnect(box, SIGNAL(valueChanged(int)), this, SLOT(slotValueChanged()));
}

void KeyEdit::slotValueChanged()
{
    QObject* source = sender();
    if (!source)
        return;
    const QString boxName = source->objectName();
    QVariant value;
    if (qstrcmp(source->metaObject()->className(), "SelectAllSpinBox") == 0) {
        const int note = static_cast<SelectAllSpinBox*>(source)->value();
        value = note;
        // "note2" names its row: the second name field shows the note.
        const int row = boxName.mid(4, 1).toInt();
        if (row >= 1 && row <= 5)
            nameFields[row - 1]->setText(slotSetKeyName(note));
        const QList<int> n = notes();
        emit signalChangeNoteSelection(keyInstance, n[0], n[1], n[2], n[3], n[4]);
    }
    emit signalStoreValue(QStringLiteral("%1_%2").arg(objectName(), boxName), value, -1);
    emit signalCheckSavedState();
}

void KeyEdit::slotRecallPreset(QVariantMap preset, QVariantMap)
{
    slotDisconnectElements();
    for (SelectAllSpinBox* box : noteBoxes) {
        const QString key = QStringLiteral("%1_%2").arg(objectName(), box->objectName());
        box->setValue(keynotes::noteFromValue(preset.value(key)));
    }
    for (int i = 0; i < 5; ++i)
        nameFields[i]->setText(slotSetKeyName(noteBoxes[i]->value()));
    slotConnectElements();
    if (isSelected)
        slotSelectKey();
}

void KeyEdit::slotSelectKey()
{
    isSelected = true;
    // Setting a style sheet re-polishes the frame and its ten fields: only when it really changes.
    if (ui->frame->styleSheet() != QLatin1String(selectedKeyStyle))
        ui->frame->setStyleSheet(selectedKeyStyle);
    emit signalSelectedKeyNum(keyInstance);
    const QList<int> n = notes();
    emit signalSelectedKeyNotes(keyInstance, n[0], n[1], n[2], n[3], n[4]);
}

void KeyEdit::slotDeselectKey()
{
    isSelected = false;
    if (!ui->frame->styleSheet().isEmpty())
        ui->frame->setStyleSheet(QString());
}

QString KeyEdit::slotSetKeyName(int note)
{
    return keynotes::noteName(note);
}

void KeyEdit::slotPopulateKeyNameLists()
{
    noteNames.append(keynotes::noteLetters());
    octaveNames.append(keynotes::octaveLabels());
}

void KeyEdit::slotSelectKeysFromKeyboard(int selectedKey, int noteOne, int noteTwo, int noteThree, int noteFour,
                                         int noteFive)
{
    if (selectedKey != keyInstance)
        return;
    const int values[5] = {noteOne, noteTwo, noteThree, noteFour, noteFive};
    // One box at a time: each box that really changes names, reports and stores its note.
    for (int i = 0; i < 5; ++i)
        noteBoxes[i]->setValue(values[i]);
}

bool KeyEdit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        slotSelectKey();
        return false;
    case QEvent::MouseButtonPress: {
        slotSelectKey();
        // A click on a name field puts the focus into the note box of its row, which selects its text.
        const QString name = watched->objectName();
        if (name.contains(QLatin1String("lineEdit"))) {
            const QString boxName = QStringLiteral("note%1").arg(name.mid(8, 1));
            if (auto* box = findChild<QSpinBox*>(boxName))
                box->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void KeyEdit::mousePressEvent(QMouseEvent* event)
{
    // The event stays accepted: a press on a key never reaches the key tab behind it.
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && at.x() < 68 && at.y() < 133)
        slotSelectKey();
}
