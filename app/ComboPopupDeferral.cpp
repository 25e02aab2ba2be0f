#include "app/ComboPopupDeferral.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Kept on the combo box itself, so a change held back is handed over whichever filter sees the need.
const char kHeldBack[] = "_tavrel_comboChangesHeldBack";  // bit 1: style, bit 2: font
const char kShown[] = "_tavrel_comboShown";

enum : int { StyleHeld = 1, FontHeld = 2 };

int heldBack(const QObject* combo)
{
    return combo->property(kHeldBack).toInt();
}

// The events with which a combo box opens, searches or steps through its list.
bool needsList(QEvent::Type type)
{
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

ComboPopupDeferral::ComboPopupDeferral(QObject* parent) : QObject(parent) {}

ComboPopupDeferral* ComboPopupDeferral::instance()
{
    static ComboPopupDeferral* filter = new ComboPopupDeferral;
    return filter;
}

void ComboPopupDeferral::installApplicationWide()
{
    // Qt keeps one entry per filter object, so a second install changes nothing.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(instance());
}

void ComboPopupDeferral::removeApplicationWide()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(instance());
}

bool ComboPopupDeferral::hasList(const QComboBox* combo)
{
    for (const QObject* child : combo->children()) {
        if (child->inherits("QComboBoxPrivateContainer"))
            return true;
    }
    return false;
}

bool ComboPopupDeferral::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool change = type == QEvent::FontChange || type == QEvent::StyleChange;
    if (!change && type != QEvent::Show && type != QEvent::ChildAdded && !needsList(type))
        return false;
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (!combo)
        return false;

    if (change) {
        if (handingOver)
            return false;
        if (combo->property(kShown).toBool() || combo->isEditable()
            || combo->sizeAdjustPolicy() != QComboBox::AdjustToContentsOnFirstShow || hasList(combo)) {
            // This change reaches the box now, and with it whatever was held back before.
            if (heldBack(combo))
                combo->setProperty(kHeldBack, QVariant());
            return false;
        }
        combo->setProperty(kHeldBack, heldBack(combo) | (type == QEvent::StyleChange ? StyleHeld : FontHeld));
        // What any widget does on a change of font or style.
        combo->update();
        combo->updateGeometry();
        return true;
    }
    if (type == QEvent::Show) {
        if (!combo->property(kShown).toBool())
            combo->setProperty(kShown, true);
        return false;
    }
    if (!heldBack(combo))
        return false;
    if (type == QEvent::ChildAdded) {
        // The list being made by other means (the program asking for the view, or opening the list
        // itself): hand the changes over once it stands.
        QPointer<QComboBox> guard(combo);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && hasList(guard))
                handOver(guard);
        });
        return false;
    }
    handOver(combo);
    return false;
}

void ComboPopupDeferral::handOver(QComboBox* combo)
{
    const int held = heldBack(combo);
    if (!held)
        return;
    combo->setProperty(kHeldBack, QVariant());
    // Qt's own handling, as it would have run: the style first (it makes the list), then the font.
    handingOver = true;
    if (held & StyleHeld) {
        QEvent style(QEvent::StyleChange);
        QCoreApplication::sendEvent(combo, &style);
    }
    if (held & FontHeld) {
        QEvent font(QEvent::FontChange);
        QCoreApplication::sendEvent(combo, &font);
    }
    handingOver = false;
}
