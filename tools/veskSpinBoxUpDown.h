#pragma once
#include <QSpinBox>
#include <QString>

class QPushButton;

// Integer box of the CV calibration window: two small image arrows at its right edge instead of the native
// ones, Up/Down keys that step ten times further with Shift or Ctrl and a hundred times with both, the whole
// text selected on focus (and kept by the click that brought the focus), and its value announced again on
// every focus-in so the output follows the focused box.
// Its look and its arrows' come from the style sheet of the window that holds it (the CV calibration window's).
class veskSpinBoxUpDown : public QSpinBox {
    Q_OBJECT
public:
    explicit veskSpinBoxUpDown(QWidget* parent = nullptr);
    ~veskSpinBoxUpDown() override;

    bool selectOnNextPress = false;
    // The arrows, made when the box is first shown (null before).
    QPushButton* upButton = nullptr;
    QPushButton* downButton = nullptr;
    QString upIconPressed;
    QString upIcon;
    QString downIconPressed;
    QString downIcon;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupArrowButtons();
    void placeArrowButtons(const QSize& size);
    void stepValue(qint64 delta);

    // A style change that reached the box before it was first shown, handed to the spin box then.
    bool styleChangeHeld = false;
    bool shownOnce = false;
    // The same for the box's text field.
    bool fieldStyleChangeHeld = false;
    bool fieldShownOnce = false;
};

// How far one Up/Down key press steps: 1, times 10 with Shift, times 10 again with Ctrl.
int arrowKeyStepMultiplier(Qt::KeyboardModifiers modifiers);
