#pragma once
// The text a closed combo box of the program shows stays whole: when the current item's text would be cut
// off by the box's text field in the box's own font, the box draws it in the same face at the largest
// smaller size that fits (in steps of a quarter point, never below kSmallestPointSize; at each size the
// letters may first close up to 90 % of their spacing). The boxes' geometry, padding, drop-down area and
// style sheets stay as they are, and so does the drop-down list, which shows every item in full in its own
// font. A text that is not cut is drawn as Qt draws it.
//
// Pure functions of a box and its style option; the program's boxes (DeferredComboBox) call them when
// they paint. Qt's own combo boxes (those of QFileDialog, for one) never meet them.
#include <QFont>

class QComboBox;
class QString;
class QStyleOptionComboBox;

namespace ComboTextFit {

constexpr qreal kSmallestPointSize = 7.0;

// The width the style draws the closed box's text in: its edit field as the style lays it out now. Under a
// style sheet that gives combo boxes padding or a border (every box of the program has one) the text has
// the whole field; a base style keeps a pixel clear on each side.
int labelWidth(const QComboBox* box, const QStyleOptionComboBox& option);

// The width a text that had to be made smaller is fitted into: the edit field less a pixel on each side.
int textWidth(const QComboBox* box, const QStyleOptionComboBox& option);

// Whether `text` in the box's own font is wider than the width the style draws it in.
bool isCut(const QComboBox* box, const QStyleOptionComboBox& option, const QString& text);

// The font the closed box draws `text` in at its present size: its own font when the text is not cut,
// otherwise the same face at the largest size (and the widest spacing) that fits textWidth, or the smallest
// size and spacing allowed.
QFont fittedFont(const QComboBox* box, const QStyleOptionComboBox& option, const QString& text);

} // namespace ComboTextFit
