#pragma once
// A setlist slot's menu. Its drop-down list (a popup window with a list view, made by the combo box the
// first time anything asks for it) is made only when the menu first needs it: when it opens, when its size
// hint is asked for, or when a change of style or font reaches the combo box (held back until the list is
// needed, see common/DeferredComboBox.h). Sixty-four menus built with their lists at start-up cost more than
// the rest of the tab together.
#include "common/DeferredComboBox.h"

class SetlistMenu : public DeferredComboBox {
    Q_OBJECT
public:
    explicit SetlistMenu(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    // A change of style or font makes the list and lays it out: the list is prepared first, so it never
    // measures its rows one by one.
    void listChangeComing() override;

private:
    // Sizes the menu without measuring its items, and has the drop-down list measure one row for all
    // (every row is one line of one font). Both make the list: done once, on first need.
    void prepareList() const;

    mutable bool listPrepared = false;
};
