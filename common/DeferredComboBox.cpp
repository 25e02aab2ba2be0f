/*
 * Holds back a closed, not yet shown box's style and font changes and replays them through
 * changeEvent once the list is needed, and paints the closed label in a fitted font. The three
 * flags work together: `held` collects the changes as bits, `shown` ends all holding from the
 * first Show on, and `handingOver` marks the replay so that the replayed changes go straight to
 * QComboBox instead of being held or replayed again. A style change is always replayed before a
 * font change.
 */
#include "common/DeferredComboBox.h"

#include "common/ComboTextFit.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QEvent>
#include <QPointer>
#include <QStylePainter>
#include <QTimer>

namespace {

// The events with which a combo box opens, searches or steps through its list.
bool needsList(QEvent::Type type)
{
    // Other events (focus, hover, resize) leave the held changes held.
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

DeferredComboBox::DeferredComboBox(QWidget* parent) : QComboBox(parent) {}

// Only direct children that are windows are looked at, and only their direct children are searched
// for a view.
bool DeferredComboBox::hasList(const QComboBox* combo)
{
    for (const QObject* child : combo->children()) {
        if (!child->isWidgetType() || !static_cast<const QWidget*>(child)->isWindow())
            continue;
        if (child->findChild<QAbstractItemView*>(QString(), Qt::FindDirectChildrenOnly))
            return true;
    }
    return false;
}

// initStyleOption fills in the current text, icon, state and sub-controls, so the option matches
// the box's present state.
QStyleOptionComboBox DeferredComboBox::styleOption() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return option;
}

QFont DeferredComboBox::labelFont(const QString& text) const
{
    return ComboTextFit::fittedFont(this, styleOption(), text);
}

void DeferredComboBox::paintEvent(QPaintEvent* event)
{
    // An editable box shows its text in its line edit, so it is never fitted here.
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStyleOptionComboBox option = styleOption();
    const QFont font = ComboTextFit::fittedFont(this, option, currentText());
    // The fitted font equals the box's own font when the text is not cut, and then Qt's paint is
    // used unchanged.
    if (font == this->font()) {
        QComboBox::paintEvent(event);
        return;
    }
    // QComboBox's own paint, with the label drawn in the fitted font.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The font is set only after the frame and arrow are drawn, so only the label uses the fitted
    // font.
    painter.setFont(font);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void DeferredComboBox::showPopup()
{
    // The held changes reach the combo box before it opens, so the list is made with the present
    // style and font.
    handOver();
    QComboBox::showPopup();
}

bool DeferredComboBox::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    // From here on changeEvent never holds a change again.
    if (type == QEvent::Show) {
        shown = true;
    } else if (held && needsList(type)) {
        handOver();
    } else if (held && type == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        // The list being made by other means: hand the changes over once it stands.
        QPointer<DeferredComboBox> guard(this);
        QTimer::singleShot(0, this, [guard] {
            if (guard && hasList(guard))
                guard->handOver();
        });
    }
    return QComboBox::event(event);
}

void DeferredComboBox::changeEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::StyleChange && type != QEvent::FontChange) {
        QComboBox::changeEvent(event);
        return;
    }
    // A change that handOver itself sends goes straight to QComboBox.
    if (!handingOver) {
        if (!shown && !isEditable() && sizeAdjustPolicy() == QComboBox::AdjustToContentsOnFirstShow
            && !hasList(this)) {
            // The bits are ORed together, so any number of changes of one kind are replayed as
            // one.
            held |= type == QEvent::StyleChange ? StyleHeld : FontHeld;
            // What any widget does on a change of font or style.
            QWidget::changeEvent(event);
            return;
        }
        // This change reaches the box now, after whatever was held back before it.
        handOver();
    }
    // Runs for each change that reaches QComboBox, replayed ones included.
    listChangeComing();
    QComboBox::changeEvent(event);
}

void DeferredComboBox::handOver()
{
    if (!held || handingOver)
        return;
    // `held` is cleared and `handingOver` set before the replay, so the nested changeEvent calls
    // neither hold the changes again nor call handOver.
    const int changes = held;
    held = 0;
    handingOver = true;
    if (changes & StyleHeld) {
        QEvent style(QEvent::StyleChange);
        changeEvent(&style);
    }
    if (changes & FontHeld) {
        QEvent font(QEvent::FontChange);
        changeEvent(&font);
    }
    handingOver = false;
}
