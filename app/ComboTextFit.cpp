#include "app/ComboTextFit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace {

// QComboBox fills its style option in a protected function; a pointer to that member of QComboBox, named
// through a class that makes it public, calls it on any box.
struct ComboOption : QComboBox {
    using QComboBox::initStyleOption;
};

QStyleOptionComboBox optionOf(const QComboBox* box)
{
    QStyleOptionComboBox opt;
    (box->*(&ComboOption::initStyleOption))(&opt);
    return opt;
}

bool fits(const QComboBox* box, const QFont& font, const QString& text, int width)
{
    return QFontMetricsF(font, box).horizontalAdvance(text) <= width;
}

} // namespace

ComboTextFit::ComboTextFit(QObject* parent) : QObject(parent) {}

ComboTextFit* ComboTextFit::instance()
{
    static ComboTextFit* filter = new ComboTextFit;
    return filter;
}

void ComboTextFit::installApplicationWide()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(instance());
        app->installEventFilter(instance());
        instance()->setProperty("installedOn", QVariant::fromValue<QObject*>(app));
    }
}

bool ComboTextFit::installedApplicationWide()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && instance()->property("installedOn").value<QObject*>() == app;
}

int ComboTextFit::textWidth(const QComboBox* box)
{
    const QStyleOptionComboBox opt = optionOf(box);
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    return field.width() - 2;
}

QFont ComboTextFit::fittedFont(const QComboBox* box, const QString& text)
{
    const QFont own = box->font();
    const int width = textWidth(box);
    if (text.isEmpty() || fits(box, own, text, width))
        return own;
    // Sizes in points, also for a box whose style sheet gives pixels.
    const qreal start = own.pointSizeF() > 0 ? own.pointSizeF() : own.pixelSize() * 72.0 / box->logicalDpiY();
    QFont font = own;
    // The largest size first; at each size the letters may close up a little before the size drops.
    for (qreal size = start; size >= kSmallestPointSize - 0.001; size -= 0.25) {
        for (const int spacing : {100, 95, 90}) {
            font.setPointSizeF(size);
            font.setLetterSpacing(QFont::PercentageSpacing, spacing);
            if (fits(box, font, text, width))
                return font;
        }
    }
    font.setPointSizeF(std::min(kSmallestPointSize, start));
    font.setLetterSpacing(QFont::PercentageSpacing, 90);
    return font;
}

bool ComboTextFit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return false;
    auto* box = qobject_cast<QComboBox*>(watched);
    if (!box || box->isEditable())
        return false;
    const QString text = box->currentText();
    const QFont font = fittedFont(box, text);
    if (font == box->font())
        return false;
    // QComboBox's own paint, with the label drawn in the fitted font.
    QStylePainter painter(box);
    painter.setPen(box->palette().color(QPalette::Text));
    QStyleOptionComboBox opt = optionOf(box);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.setFont(font);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    return true;
}
