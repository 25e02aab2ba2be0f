#include "common/ComboTextFit.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

bool fits(const QComboBox* box, const QFont& font, const QString& text, int width)
{
    return QFontMetricsF(font, box).horizontalAdvance(text) <= width;
}

QRect editField(const QComboBox* box, const QStyleOptionComboBox& option)
{
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
}

} // namespace

namespace ComboTextFit {

int labelWidth(const QComboBox* box, const QStyleOptionComboBox& option)
{
    const int field = editField(box, option).width();
    // QStyleSheetStyle draws the label of a box whose rule has a box model in the whole field; the base
    // styles (QCommonStyle) draw it in the field less a pixel on each side.
    return box->style()->inherits("QStyleSheetStyle") ? field : field - 2;
}

int textWidth(const QComboBox* box, const QStyleOptionComboBox& option)
{
    return editField(box, option).width() - 2;
}

bool isCut(const QComboBox* box, const QStyleOptionComboBox& option, const QString& text)
{
    return !text.isEmpty() && !fits(box, box->font(), text, labelWidth(box, option));
}

QFont fittedFont(const QComboBox* box, const QStyleOptionComboBox& option, const QString& text)
{
    const QFont own = box->font();
    if (!isCut(box, option, text))
        return own;
    const int width = textWidth(box, option);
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

} // namespace ComboTextFit
