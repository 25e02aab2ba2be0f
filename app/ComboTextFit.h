#pragma once
// The text a closed combo box shows stays whole: when the current item's text is wider than the box's text
// field in the box's own font, the box draws it in the same face at the largest smaller size that fits
// (in steps of a quarter point, never below kSmallestPointSize; at each size the letters may first close
// up to 90 % of their spacing), instead of cutting it off. The boxes'
// geometry, padding, drop-down area and style sheets stay as they are, and so does the drop-down list,
// which shows every item in full in its own font.
//
// Installed on the whole application, so every combo box of every window follows it, the boxes made
// later too. Only the paint of a box whose text would not fit is taken over; every other paint is Qt's own.
#include <QFont>
#include <QObject>
#include <QRect>

class QComboBox;
class QString;

class ComboTextFit : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kSmallestPointSize = 7.0;

    // The one filter of the process, installed on the application (idempotent).
    static void installApplicationWide();
    static bool installedApplicationWide();

    // The width the closed box has for its text: its edit field as its style lays it out now, less the
    // pixel the label keeps clear on each side.
    static int textWidth(const QComboBox* box);
    // The font the closed box draws `text` in at its present size: its own font when the text fits,
    // otherwise the same face at the largest size (and the widest spacing) that does, or the smallest size
    // and spacing allowed.
    static QFont fittedFont(const QComboBox* box, const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ComboTextFit(QObject* parent = nullptr);
    static ComboTextFit* instance();
};
