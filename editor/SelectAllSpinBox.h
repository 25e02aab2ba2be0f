#pragma once
#include <QSpinBox>

// Integer entry field of the preset editor: focusing it selects the whole text, and the click that brought
// the focus does not undo that selection, so typing replaces the value at once. A box whose special value
// text is "off" goes to that value with the O key.
class SelectAllSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit SelectAllSpinBox(QWidget* parent = nullptr);
    ~SelectAllSpinBox() override;

    bool selectOnPress = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};
