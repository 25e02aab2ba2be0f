#pragma once
// A combo box that makes its drop-down list when the list is first needed. Qt's combo box builds its list
// (a popup window holding a list view, two scroll bars and two scrollers, with every item laid out, about
// 100 KB) as soon as its font or its style changes, and the first polish under a style sheet that gives
// combo boxes a font always changes both: every combo box of a window got its list at the window's first
// showing, though few lists are ever opened.
//
// Until its list is needed the box holds those two changes back, doing for itself what any widget does on
// them (it is repainted and its layout told; its size hint is worked out afresh at its first showing in any
// case), and hands them to the combo box when the list is first needed: opened, a click, a key, the wheel,
// typed text, or the list made by other means (the program asking for the view). A box sized by its
// contents (another size-adjust policy), an editable box (its line edit is laid out on these changes) or
// one already shown gets every change at once, after whatever it still held back.
//
// The box also keeps its text whole: a current text that its text field would cut off is drawn smaller
// (common/ComboTextFit.h); every other text is drawn as Qt draws it.
//
// The forms promote their combo boxes to this class.
#include <QComboBox>
#include <QStyleOptionComboBox>

class DeferredComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DeferredComboBox(QWidget* parent = nullptr);

    void showPopup() override;

    // Whether the combo box has made its drop-down list: a popup window among its children that holds an
    // item view.
    static bool hasList(const QComboBox* combo);

    // The style option the box paints with now.
    QStyleOptionComboBox styleOption() const;
    // The font the closed box draws `text` in at its present size (ComboTextFit::fittedFont).
    QFont labelFont(const QString& text) const;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Runs just before a change of style or font reaches the combo box itself (which then makes its list,
    // or restyles it); subclasses prepare the list here.
    virtual void listChangeComing() {}

private:
    // Hands the held-back changes to the combo box, the style first (it makes the list), then the font,
    // as Qt's own handling would have run.
    void handOver();

    enum : int { StyleHeld = 1, FontHeld = 2 };
    int held = 0;
    bool shown = false;
    bool handingOver = false;
};
