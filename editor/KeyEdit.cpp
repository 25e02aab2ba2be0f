#include "editor/KeyEdit.h"

#include <QDebug>
#include <QFrame>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "editor/KeyNotes.h"
#include "editor/SelectAllSpinBox.h"
#include "ui_keyEditForm.h"

namespace {

const char* const kSelectedProperty = "selected";

// A key's own look on its ten fields while its frame is not selected; the selected look of the fields is one
// rule set in the key tab's sheet for all thirteen keys, matched by the frame's "selected" property. The
// frame's background image is no sheet rule: the key paints it (see keyBackground). A selection changes the
// property and polishes the ten fields again from the sheets already parsed: it applies no sheet and parses
// no image (a sheet's image rule reads its image again each time it is matched anew).
const char* const blackKeyStyle =
    "QFrame[selected=\"false\"] QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding-left: 2px}"
    "QFrame[selected=\"false\"] QSpinBox:focus{border:none;outline:none;}"
    "QFrame[selected=\"false\"] QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding:1px1px1px3px;}"
    "QFrame{background-color:transparent;border:none;}";

const char* const whiteKeyStyle =
    "QFrame[selected=\"false\"] QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(65,65,65);color:rgb(242, 242, 242);padding-left: 2px;}"
    "QFrame[selected=\"false\"] QSpinBox:focus{border:none;outline:none;}"
    "QFrame[selected=\"false\"] QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(65,65,65);color:rgb(242, 242, 242);padding:1px1px1px3px;}"
    "QFrame{background-color:transparent;border:none;}";

enum Background { BlackKey, WhiteKey, SelectedKey };

// The frame's three background images, each read once for the process and drawn as a sheet's image rule
// draws it (the icon fitted into the frame, centred). Never destroyed: an icon's engine comes from a plugin
// that may be unloaded before static objects are destroyed.
const QIcon& keyBackground(Background which)
{
    static const QIcon* const icons = new QIcon[3]{QIcon(":/ui/ui_images/key_edit_background_black.svg"),
                                                   QIcon(":/ui/ui_images/key_edit_background_white.svg"),
                                                   QIcon(":/ui/ui_images/key_edit_background_blue.svg")};
    return icons[which];
}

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
    ui->frame->setProperty(kSelectedProperty, false);
    setStyleSheet(keynotes::isBlackKey(instance) ? blackKeyStyle : whiteKeyStyle);

    slotPopulateKeyNameLists();

    // Key 0 starts selected; nothing is connected yet, so only the highlight changes.
    if (keyInstance == 0)
        slotSelectKey();

    ui->frame->installEventFilter(this);   // paints its background image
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
    showSelected(true);
    emit signalSelectedKeyNum(keyInstance);
    const QList<int> n = notes();
    emit signalSelectedKeyNotes(keyInstance, n[0], n[1], n[2], n[3], n[4]);
}

void KeyEdit::slotDeselectKey()
{
    isSelected = false;
    showSelected(false);
}

void KeyEdit::showSelected(bool selected)
{
    QFrame* frame = ui->frame;
    if (frame->property(kSelectedProperty).toBool() == selected)
        return;
    frame->setProperty(kSelectedProperty, selected);
    frame->update();   // its background image
    // The rules the fields (and the spin boxes' own line edits) match depend on the property: each is
    // polished again from the sheets already parsed. The style sheet style's polish drops what it holds
    // for the widget and matches its rules anew, so no unpolish before it (which would reset the palette
    // and font first, only for polish to set them again).
    for (QWidget* w : frame->findChildren<QWidget*>()) {
        if (!w->testAttribute(Qt::WA_WState_Polished))
            continue;   // polished for the first time when it is shown, by the property it has then
        w->style()->polish(w);
        w->update();
    }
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
    if (watched == ui->frame) {
        // Under the frame's own painting, which draws nothing (transparent, no border), as a sheet's
        // image rule would have drawn it.
        if (event->type() == QEvent::Paint) {
            const bool selected = ui->frame->property(kSelectedProperty).toBool();
            QPainter painter(ui->frame);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);   // as the style sheet style draws images
            keyBackground(selected ? SelectedKey : keynotes::isBlackKey(keyInstance) ? BlackKey : WhiteKey)
                .paint(&painter, ui->frame->rect(), Qt::AlignCenter);
        }
        return false;
    }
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
