#pragma once
#include <QByteArray>
#include <QString>
#include <QWidget>

class MainWindow;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

// A version text of the update-check document, "major.minor.patch": one to three parts, each a whole
// non-negative decimal number of any length; missing parts are 0 ("4" is 4.0.0). Anything else is not
// a version. The parts are kept as digit texts without leading zeros, so no size overflows.
struct EditorVersion {
    bool valid = false;
    QString major, minor, patch;
    QString text() const { return major + '.' + minor + '.' + patch; }
};
EditorVersion parseEditorVersion(const QByteArray& text);
// True when `found` is a version and greater than the editor's own (bytes major, minor, patch).
bool isNewerVersion(const EditorVersion& found, const QByteArray& applicationVersion);

// Asks the maker's server over HTTPS whether a newer editor exists: once by itself at start (silent unless
// it finds a newer version that the user has not skipped) and on request from the Help menu (always
// answers). Without a configured HTTPS address no request leaves the machine.
class Vesk_Updates : public QWidget {
    Q_OBJECT
public:
    Vesk_Updates(MainWindow* mainWindow, QString product, QSettings* appSettings, QByteArray appVersion, QString url);
    ~Vesk_Updates() override;

    MainWindow* mainWindow = nullptr;
    QSettings* appSettings = nullptr;
    QNetworkAccessManager* networkManager = nullptr;
    QByteArray applicationVersion;
    QString product;
    QString url;
    bool manualUpdateCheck = false;  // the next request is a manual one; each request keeps its own flag

    // The most a reply body may hold; a larger reply is cut off and counts as failed.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

public slots:
    void slotManualCheckForUpdates();
    void slotCheckForUpdates();
    void slotUpdateCheckReply(QNetworkReply* networkReply);
    bool slotReturnSkipUpdateBool(QString editorVersionFound);
    void slotGoToDownloadsPage();
    void slotSkipVersion(QString versionToSkip);

private:
    // Shows the failure of a manual check: the given text, or the connection error text when none is given.
    void showError(const QString& text = QString());
};
