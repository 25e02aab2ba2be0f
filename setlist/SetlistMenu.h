#pragma once
// A setlist slot's menu. Its drop-down list (a popup window with a list view, made by the combo box the
// first time anything asks for it) is made only when the menu first needs it: when it opens, or when its
// size hint is asked for. Sixty-four menus built with their lists at start-up cost more than the rest of
// the tab together.
#include <QComboBox>

class SetlistMenu : public QComboBox {
    Q_OBJECT
public:
    explicit SetlistMenu(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

private:
    // Sizes the menu without measuring its items, and has the drop-down list measure one row for all
    // (every row is one line of one font). Both make the list: done once, on first need.
    void prepareList() const;

    mutable bool listPrepared = false;
};
