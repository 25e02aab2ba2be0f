#include "editor/SelectAllSpinBox.h"

#include <QKeyEvent>
#include <QLineEdit>

SelectAllSpinBox::SelectAllSpinBox(QWidget* parent) : QSpinBox(parent)
{
    selectOnPress = false;
    // The press that follows a focus-in arrives at the text field, not at the spin box.
    lineEdit()->installEventFilter(this);
}

SelectAllSpinBox::~SelectAllSpinBox() = default;

bool SelectAllSpinBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && selectOnPress) {
        selectAll();
        selectOnPress = false;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SelectAllSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (specialValueText() == QLatin1String("off") && event->key() == Qt::Key_O) {
        setValue(-1);   // clamped to the minimum, which shows "off"
        selectAll();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SelectAllSpinBox::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    selectAll();
    selectOnPress = true;
}
