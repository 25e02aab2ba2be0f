#pragma once
#include <QDialog>

// What the two calibration dialogs share: they announce their closing once per showing, however they go
// away (their close button, the window's close button, Escape, a hide() from the main window), so the
// main window's overlay and the device's tether mode never stay on; and their dark look.
class CalibrationDialog : public QDialog {
    Q_OBJECT
public:
    explicit CalibrationDialog(QWidget* parent) : QDialog(parent) {}

public slots:
    void reject() override;  // Escape: the same way out as the close button

protected:
    // Emits the dialog's own signalWindowClosed().
    virtual void announceWindowClosed() = 0;

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // The palette of both dialogs, then the style sheet read from the resource (empty when it cannot be
    // read); `name` goes into the log lines.
    void applyPalette(const char* name);
    void applyStyleSheet(const QString& resource, const char* name);

private:
    void closing();
    bool closeAnnounced = true;
};
