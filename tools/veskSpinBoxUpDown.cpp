#include "tools/veskSpinBoxUpDown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>

int arrowKeyStepMultiplier(Qt::KeyboardModifiers modifiers)
{
    int m = 1;
    if (modifiers & Qt::ShiftModifier)
        m *= 10;
    if (modifiers & Qt::ControlModifier)
        m *= 10;
    return m;
}

namespace {
// The arrow images, read once for every box of the program: the CV calibration form alone holds 134 boxes,
// and reading the images anew for each button cost more than the rest of the form.
const QIcon& arrowIcon(const QString& file)
{
    static QHash<QString, QIcon> icons;
    auto it = icons.find(file);
    if (it == icons.end())
        it = icons.insert(file, QIcon(file));
    return *it;
}
} // namespace

veskSpinBoxUpDown::veskSpinBoxUpDown(QWidget* parent) : QSpinBox(parent)
{
    selectOnNextPress = false;
    lineEdit()->installEventFilter(this);
    installEventFilter(this);
    // The look of the box and of its arrows comes from the calibration window's style sheet: a sheet of each
    // box's own would be parsed and applied anew for every one of them.
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    upIconPressed = QStringLiteral(":/ui/images/arrow-up_pressed.svg");
    upIcon = QStringLiteral(":/ui/images/arrow-up.svg");
    downIconPressed = QStringLiteral(":/ui/images/arrow-down_pressed.svg");
    downIcon = QStringLiteral(":/ui/images/arrow-down.svg");
}

veskSpinBoxUpDown::~veskSpinBoxUpDown() = default;

void veskSpinBoxUpDown::setupArrowButtons()
{
    upButton = new QPushButton(this);
    downButton = new QPushButton(this);
    upButton->setIcon(arrowIcon(upIconPressed));
    downButton->setIcon(arrowIcon(downIconPressed));
    // At rest the arrows are white; a held arrow turns red.
    connect(upButton, &QPushButton::pressed, this, [this] { upButton->setIcon(arrowIcon(upIcon)); });
    connect(upButton, &QPushButton::released, this, [this] { upButton->setIcon(arrowIcon(upIconPressed)); });
    connect(downButton, &QPushButton::pressed, this, [this] { downButton->setIcon(arrowIcon(downIcon)); });
    connect(downButton, &QPushButton::released, this, [this] { downButton->setIcon(arrowIcon(downIconPressed)); });
    upButton->setIconSize(QSize(9, 9));
    downButton->setIconSize(QSize(9, 9));
    connect(upButton, &QPushButton::clicked, this, [this] { stepValue(singleStep()); });
    connect(downButton, &QPushButton::clicked, this, [this] { stepValue(-qint64(singleStep())); });
    // Tab goes from the field to the up arrow, then the down arrow, as if they had been made with the box.
    QWidget::setTabOrder(this, upButton);
    QWidget::setTabOrder(upButton, downButton);
    placeArrowButtons(size());
    upButton->show();
    downButton->show();
}

void veskSpinBoxUpDown::placeArrowButtons(const QSize& size)
{
    upButton->move(size.width() - 15, size.height() / 2 - 10);
    downButton->move(size.width() - 15, size.height() / 2 + 1);
}

void veskSpinBoxUpDown::showEvent(QShowEvent* event)
{
    if (!shownOnce) {
        shownOnce = true;
        if (styleChangeHeld) {
            styleChangeHeld = false;
            QEvent change(QEvent::StyleChange);
            QSpinBox::changeEvent(&change);
        }
    }
    // The arrows are made when the box is first shown: a form of many boxes, most of them on pages not
    // shown yet, is built without styling two buttons for each.
    if (!upButton)
        setupArrowButtons();
    QSpinBox::showEvent(event);
}

void veskSpinBoxUpDown::changeEvent(QEvent* event)
{
    // The form makes the boxes of its stacked and tabbed pages on pages without a parent and then moves each
    // page into the styled window, which restyles every box there: the spin box would read its style hints
    // and lay out its field under the window's sheet for all 134 boxes, most of them on pages not shown yet.
    // Until it is first shown the box only notes the change and hands it to the spin box then.
    if (event->type() == QEvent::StyleChange && !shownOnce) {
        styleChangeHeld = true;
        QWidget::changeEvent(event);
        return;
    }
    QSpinBox::changeEvent(event);
}

bool veskSpinBoxUpDown::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
        // The field holds its style change back until it is first shown too, as the box does.
        if (watched == lineEdit() && !fieldShownOnce) {
            fieldStyleChangeHeld = true;
            return true;
        }
        break;
    case QEvent::Show:
        if (watched == lineEdit() && !fieldShownOnce) {
            fieldShownOnce = true;
            if (fieldStyleChangeHeld) {
                fieldStyleChangeHeld = false;
                QEvent change(QEvent::StyleChange);
                QCoreApplication::sendEvent(watched, &change);
            }
        }
        break;
    case QEvent::MouseButtonPress:
        // The press that brought the focus keeps the selection instead of placing the caret.
        if (selectOnNextPress) {
            selectAll();
            selectOnNextPress = false;
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            const qint64 step = qint64(singleStep()) * arrowKeyStepMultiplier(key->modifiers());
            stepValue(key->key() == Qt::Key_Up ? step : -step);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QSpinBox::eventFilter(watched, event);
}

void veskSpinBoxUpDown::stepValue(qint64 delta)
{
    // Clamped to the range, never wrapped; setValue announces only a real change.
    setValue(int(std::clamp<qint64>(qint64(value()) + delta, minimum(), maximum())));
}

void veskSpinBoxUpDown::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    selectAll();
    selectOnNextPress = true;
    emit valueChanged(value());
}

void veskSpinBoxUpDown::resizeEvent(QResizeEvent* event)
{
    QSpinBox::resizeEvent(event);
    if (upButton)
        placeArrowButtons(event->size());
}
