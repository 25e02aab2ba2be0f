/*
 * Builds the program's own modal dialog. The constructor finds the main window, takes its dialog
 * and button style sheets, reads fonts from the dialog sheet with styleSheetFont, measures button
 * texts and message with them, and hands the measures to layoutUserDialog; the resulting geometry
 * fixes the dialog size, label and button rectangles, and centreOver places it over the main
 * window or the primary screen. A button click records its index and ends the modal loop; exec
 * then hides the dim overlay the constructor showed. presentUserDialog turns a DialogRequest into
 * one such dialog.
 */
#include "app/UserDialog.h"

#include "app/MainWindow.h"
#include "common/Platform.h"

#include <QApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <cmath>

QFont styleSheetFont(const QString& styleSheet, const QString& selector)
{
    QFont font(QStringLiteral("Corbel"));
    font.setPointSize(14);
    // Only the first rule matching the escaped selector counts. For QLabel { color: white; font:
    // 16px "Corbel" } this captures 16 and Corbel. The family is taken even when the size is
    // unusable.
    const QRegularExpression pattern(QRegularExpression::escape(selector)
                                     + QStringLiteral("\\s*{[^}]*font:\\s*(\\d+)px\\s*\"([^\"]+)"));
    const QRegularExpressionMatch match = pattern.match(styleSheet);
    if (match.hasMatch()) {
        bool ok = false;
        const int size = match.captured(1).toInt(&ok);
        font.setFamily(match.captured(2));
        if (ok && size > 0)
            font.setPointSize(size);
    }
    return font;
}

UserDialogGeometry layoutUserDialog(const QString& text, const UserDialogMetrics& m, int minWidth, int minHeight)
{
    UserDialogGeometry g;
    const int n = int(m.buttonTextWidths.size());
    // Every button is as wide as the widest text plus 20, so f is the row width counted at w+20
    // per button.
    const int w = n ? *std::max_element(m.buttonTextWidths.begin(), m.buttonTextWidths.end()) : 0;
    const int h = m.buttonFontHeight + 10;
    const int f = (w + 20) * n;

    const int width = std::max(minWidth, f + 80);
    // The label is 80 pixels narrower than the dialog; a dialog of 80 or less leaves no room to wrap in,
    // so the text counts as one line per newline instead of dividing by zero.
    const int labelWidth = width - 80;
    double lines = 1;
    // Wrapping is decided against f, the button row width, not against labelWidth.
    g.wordWrap = m.labelTextWidth > f;
    if (g.wordWrap && labelWidth > 0)
        lines = std::ceil(double(m.labelTextWidth) / double(labelWidth));
    // Example: buttons 60, 80, 70 and font height 20 give w=80, h=30, f=300; with minimum 500x300,
    // width 500 and labelWidth 420. A 900-wide text wraps into ceil(900/420)=3 lines; with no
    // newlines and line spacing 20, labelHeight=69, so height=max(300, 189)=300.
    const int labelHeight = int(double(text.count(QStringLiteral("\n"))) + lines) * (m.labelLineSpacing + 3);

    const int height = std::max(minHeight, labelHeight + h + 90);
    const int buttonTop = height - h - 20;

    g.size = QSize(width, height);
    g.label = QRect(40, 40, std::max(0, labelWidth), labelHeight);
    // Buttons step w+30 apart, so in the example they start at x=100, 210 and 320, each 100 wide,
    // with top 300-30-20=250.
    int x = (width - f) / 2;
    for (int i = 0; i < n; ++i) {
        g.buttons << QRect(x, buttonTop, w + 20, h);
        x += w + 30;
    }
    return g;
}

QPoint centreOver(const QRect& window, const QSize& dialog)
{
    // Integer halves: window (100,50,1000,800) and dialog 500x300 give (350,300).
    return QPoint(window.x() + window.width() / 2 - dialog.width() / 2,
                  window.y() + window.height() / 2 - dialog.height() / 2);
}

MainWindow* findMainWindow()
{
    // The active window is the usual answer; when another application (or another of our windows) is in
    // front, the main window is still one of the top-level widgets.
    if (auto* active = qobject_cast<MainWindow*>(QApplication::activeWindow()))
        return active;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* w : widgets) {
        if (auto* mw = qobject_cast<MainWindow*>(w))
            return mw;
    }
    return nullptr;
}

UserDialog::UserDialog(QString text, QStringList buttons, int minWidth, int minHeight)
    : QDialog(nullptr)
{
    qDebug() << "UserDialog created";

    // mainWindow is a QPointer, so if the window is destroyed while the dialog is open it reads as
    // null and exec skips the overlay.
    mainWindow = findMainWindow();
    if (!mainWindow) {
        qDebug() << "mainWindow is null!";
    } else if (mainWindow->dimOverlay) {
        mainWindow->dimOverlay->raise();
        mainWindow->dimOverlay->raise();
        mainWindow->dimOverlay->show();
    }

    setModal(true);
    setWindowFlags(Qt::FramelessWindowHint);

    // Without a main window both sheets are empty, so both fonts fall back to Corbel 14.
    const QString dialogSheet = mainWindow ? mainWindow->dialogStyleSheet : QString();
    const QString buttonSheet = mainWindow ? mainWindow->grayButtonStyleSheet : QString();
    setStyleSheet(dialogSheet);

    const QFontMetrics buttonMetrics(styleSheetFont(dialogSheet, QStringLiteral("QPushButton")));
    const QFontMetrics labelMetrics(styleSheetFont(dialogSheet, QStringLiteral("QLabel")));
    UserDialogMetrics metrics;
    for (const QString& b : buttons)
        metrics.buttonTextWidths << buttonMetrics.horizontalAdvance(b);
    metrics.buttonFontHeight = buttonMetrics.height();
    metrics.labelTextWidth = labelMetrics.horizontalAdvance(text);
    metrics.labelLineSpacing = labelMetrics.lineSpacing();
    const UserDialogGeometry geometry = layoutUserDialog(text, metrics, minWidth, minHeight);

    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("text"));
    // The text may carry names from outside (port names): never interpret it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    setFixedSize(geometry.size);

    QRect frame;
    if (mainWindow) {
        frame = QRect(mainWindow->pos(), mainWindow->size());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        frame = screen->availableGeometry();
    }
    const QPoint corner = centreOver(frame, geometry.size);
    qDebug() << "parent x: " << frame.x() << " y: " << frame.y() << " dialogX: " << corner.x()
             << "dialogY: " << corner.y();
    move(corner);

    label->setWordWrap(geometry.wordWrap);
    label->setMinimumSize(geometry.label.size());
    label->setFixedSize(geometry.label.size());
    label->move(geometry.label.topLeft());

    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("button%1").arg(i));
        button->setStyleSheet(buttonSheet);
        button->setText(buttons.at(i));
        button->setGeometry(geometry.buttons.at(i));
        // The index is captured by value; Escape rejects without touching resultIndex, which
        // therefore stays -1.
        connect(button, &QPushButton::clicked, this, [this, i] {
            resultIndex = i;
            QDialog::done(i);
        });
    }

    raise();
}

UserDialog::~UserDialog() = default;

int UserDialog::exec()
{
    // QDialog's own result is not used: a reject gives 0, which would be taken for the first
    // button.
    QDialog::exec();
    if (mainWindow && mainWindow->dimOverlay)
        mainWindow->dimOverlay->hide();
    return resultIndex;
}

int presentUserDialog(const DialogRequest& request)
{
    // A default QSize is invalid, so a request without a minimum lets the measured layout alone
    // decide the size.
    const int minWidth = request.minimumSize.isValid() ? request.minimumSize.width() : 0;
    const int minHeight = request.minimumSize.isValid() ? request.minimumSize.height() : 0;
    UserDialog dialog(request.text, request.buttons, minWidth, minHeight);
    return dialog.exec();
}
