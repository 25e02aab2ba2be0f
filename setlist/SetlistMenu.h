#pragma once
// A setlist slot's menu. Its drop-down list (a popup window with a list view, made by the combo box the
// first time anything asks for it) is made only when the menu first needs it: when it opens, when its size
// hint is asked for, or when a change of style or font reaches it (the program holds those back from a box
// that has neither list nor showing yet, see app/ComboPopupDeferral.h). Sixty-four menus built with their
// lists at start-up cost more than the rest of the tab together.
#include <QComboBox>

class SetlistMenu : public QComboBox {
    Q_OBJECT
public:
    explicit SetlistMenu(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    // A change of style or font makes the list and lays it out: the list is prepared first, so it never
    // measures its rows one by one.
    void changeEvent(QEvent* event) override;

private:
    // Sizes the menu without measuring its items, and has the drop-down list measure one row for all
    // (every row is one line of one font). Both make the list: done once, on first need.
    void prepareList() const;

    mutable bool listPrepared = false;
};
