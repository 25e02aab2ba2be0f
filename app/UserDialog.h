#pragma once
// The program's own modal message: a frameless box centred over the main window, a centred text and one
// row of equal-width buttons, shown above the main window's dim overlay. exec() returns the index of the
// button pressed, or -1 when the dialog was closed without a button (Escape).
#include <QDialog>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class MainWindow;
struct DialogRequest;

// The font that a style sheet gives the first rule of `selector` that declares `font: <n>px "<family>"`;
// the px number is taken as a point size. Corbel 14 when no rule matches.
QFont styleSheetFont(const QString& styleSheet, const QString& selector);

// What the dialog's geometry depends on, measured in its fonts.
struct UserDialogMetrics {
    QList<int> buttonTextWidths;   // horizontal advance of each button text
    int buttonFontHeight = 0;
    int labelTextWidth = 0;        // horizontal advance of the whole text on one line
    int labelLineSpacing = 0;
};

struct UserDialogGeometry {
    QSize size;                    // the dialog's fixed size
    QRect label;                   // the text label inside the dialog
    bool wordWrap = false;
    QList<QRect> buttons;          // one per button, left to right
};

// The dialog's layout for a text (newlines counted) with the given metrics and minimum size.
UserDialogGeometry layoutUserDialog(const QString& text, const UserDialogMetrics& metrics, int minWidth,
                                    int minHeight);

// Top-left corner that centres `dialog` over a window with the frame geometry `window`.
QPoint centreOver(const QRect& window, const QSize& dialog);

// The main window of the application, whether or not it is in front; nullptr when there is none.
MainWindow* findMainWindow();

class UserDialog : public QDialog {
    Q_OBJECT

public:
    UserDialog(QString text, QStringList buttons, int minWidth, int minHeight);
    ~UserDialog() override;

    // Runs the modal loop, hides the main window's overlay, returns the index of the button pressed.
    int exec() override;

    int resultIndex = -1;
    QPointer<MainWindow> mainWindow;
};

// Builds and runs a UserDialog for a presenter request; the program registers it with setDialogPresenter().
int presentUserDialog(const DialogRequest& request);
