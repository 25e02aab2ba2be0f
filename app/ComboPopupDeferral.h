#pragma once
// A combo box builds its drop-down list (a popup window holding a list view, two scroll bars and two
// scrollers, with every item laid out) as soon as its font or its style changes, and the first polish under
// a style sheet that gives combo boxes a font always changes both: every combo box of a window got its list
// at the window's first showing, about 100 KB each, though few lists are ever opened.
//
// Installed on the whole application, this filter holds those two changes back from a combo box that has
// no list yet and has not been shown yet, and hands them over when the list is first needed (a click, a key,
// the wheel, or the list made by the program itself). The changes' effects on the box itself are not lost:
// its size hint is worked out afresh at its first showing in any case, and it is repainted and its layout
// told, as for any change of font or style. A box sized by its contents (another size-adjust policy), an
// editable box (its line edit is laid out on these changes) or one already shown gets every change at once,
// as before.
#include <QObject>

class QComboBox;

class ComboPopupDeferral : public QObject {
    Q_OBJECT
public:
    // The one filter of the process, installed on the application (idempotent; again after a new one).
    static void installApplicationWide();
    // Takes the filter off the application (tests compare with and without): boxes made afterwards get
    // every change at once.
    static void removeApplicationWide();

    // Whether the combo box has built its drop-down list.
    static bool hasList(const QComboBox* combo);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ComboPopupDeferral(QObject* parent = nullptr);
    static ComboPopupDeferral* instance();
    // Hands the held-back changes to the combo box (which then builds its list).
    void handOver(QComboBox* combo);

    bool handingOver = false;
};
