/*
 * Checks for a newer editor. The constructor starts a silent check at once, and
 * slotManualCheckForUpdates starts one that always answers. slotCheckForUpdates sends a GET only
 * to an HTTPS address and marks the reply with its manual flag; size and time limits abort the
 * reply. The manager's finished signal reaches slotUpdateCheckReply through a queued connection.
 * That handler reads at most kMaxReplyBytes of JSON, compares its "Editor" version with the three
 * version bytes, and offers Download, Skip or Remind Me Later. The skipped version is kept in
 * QSettings under kSkipKey.
 */
#include "tools/Vesk_Updates.h"

#include "common/Platform.h"
#include "common/Timing.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

namespace {

const char* const kSkipKey = "softwareUpdateSkipVersion";
const char* const kErrorText = "An error occurred. Check your internet connection and try again.";
const char* const kNoAddressText = "No update address is set in this editor, so it cannot check for updates.";
const char* const kNotHttpsText = "The update address set in this editor is not an HTTPS address, so no check was made.";
const char* const kTitle = "Software Update";

// A digit text without leading zeros ("007" -> "7", "000" -> "0"); empty when it holds anything but digits.
QString wholeNumber(const QByteArray& part)
{
    if (part.isEmpty())
        return {};
    for (char c : part)
        if (c < '0' || c > '9')
            return {};
    int first = 0;
    // The loop stops one short of the end, so an all-zero part keeps one digit: for "000" it stops
    // at index 2 and mid() gives "0".
    while (first + 1 < part.size() && part.at(first) == '0')
        ++first;
    return QString::fromLatin1(part.mid(first));
}

// Compares two digit texts without leading zeros as numbers.
int compareWhole(const QString& a, const QString& b)
{
    // Without leading zeros, a longer digit text is the larger number: "10" against "9" gives 1.
    // At equal lengths, comparing the characters is numeric order: "12" against "19" is negative.
    // Callers use only the sign.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

DialogRequest box(const QString& text)
{
    DialogRequest r;
    r.kind = DialogRequest::MessageBoxKind;
    r.title = QString::fromLatin1(kTitle);
    r.text = text;
    return r;
}

} // namespace

EditorVersion parseEditorVersion(const QByteArray& text)
{
    EditorVersion v;
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() > 3)
        return v;
    // Parts that are not given stay "0", so "2.10" becomes 2.10.0.
    QString numbers[3] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    for (int i = 0; i < parts.size(); ++i) {
        numbers[i] = wholeNumber(parts.at(i));
        if (numbers[i].isEmpty())
            return v;
    }
    v.major = numbers[0];
    v.minor = numbers[1];
    v.patch = numbers[2];
    v.valid = true;
    return v;
}

bool isNewerVersion(const EditorVersion& found, const QByteArray& app)
{
    if (!found.valid || app.size() < 3)
        return false;
    // The editor's bytes become decimal texts with no leading zeros, so they compare with the
    // found parts through compareWhole: the bytes 1, 12, 0 give "1", "12", "0".
    const QString own[3] = {QString::number(uchar(app.at(0))), QString::number(uchar(app.at(1))),
                            QString::number(uchar(app.at(2)))};
    const QString theirs[3] = {found.major, found.minor, found.patch};
    // The first part that differs decides. For example, found 1.12.1 against own 1.12.0 gives true
    // at the patch part. Equal versions fall through to false.
    for (int i = 0; i < 3; ++i) {
        const int c = compareWhole(theirs[i], own[i]);
        if (c != 0)
            return c > 0;
    }
    return false;
}

Vesk_Updates::Vesk_Updates(MainWindow* mw, QString prod, QSettings* settings, QByteArray appVersion, QString address)
    : QWidget(nullptr), mainWindow(mw), appSettings(settings), url(address)
{
    // This is always exactly three bytes, zero-filled when appVersion is shorter, so the reads of
    // at(0) to at(2) here and in isNewerVersion stay in range. Extra bytes are dropped.
    applicationVersion = QByteArray(3, '\0');
    for (int i = 0; i < 3 && i < appVersion.size(); ++i)
        applicationVersion[i] = appVersion.at(i);
    networkManager = new QNetworkAccessManager(this);
    product = prod;
    // Queued: a reply may finish inside the network code (an abort from a time-out or the size cap), and
    // the handler opens modal boxes.
    connect(networkManager, &QNetworkAccessManager::finished, this, &Vesk_Updates::slotUpdateCheckReply,
            Qt::QueuedConnection);
    manualUpdateCheck = false;
    qDebug().noquote() << QString("Vesk Updates Module initialized, application version: %1.%2.%3")
                              .arg(uchar(applicationVersion.at(0)))
                              .arg(uchar(applicationVersion.at(1)))
                              .arg(uchar(applicationVersion.at(2)));
    // manualUpdateCheck is still false here, so this start-up check stays silent unless it finds a
    // newer version that has not been skipped.
    slotCheckForUpdates();
}

Vesk_Updates::~Vesk_Updates() = default;

void Vesk_Updates::slotManualCheckForUpdates()
{
    manualUpdateCheck = true;
    slotCheckForUpdates();
}

void Vesk_Updates::showError(const QString& text)
{
    showNotice(text.isEmpty() ? QString::fromLatin1(kErrorText) : text,
               {QStringLiteral("OK"), QSize(), QString::fromLatin1(kTitle)}, nullptr);
}

void Vesk_Updates::slotCheckForUpdates()
{
    // The flag is read and cleared at once, so only this request counts as manual. It travels on
    // the reply's properties because replies may finish after another check has started.
    const bool manual = manualUpdateCheck;
    manualUpdateCheck = false;
    qDebug() << "checking for updates";
    const QUrl address(url, QUrl::TolerantMode);
    if (url.isEmpty() || !address.isValid() || address.scheme() != QLatin1String("https")) {
        // Nothing leaves the machine without an HTTPS address.
        qDebug() << "software update error: no HTTPS update-check address configured" << url;
        // No request was made, so the connection is not what the user should check.
        if (manual)
            showError(url.isEmpty() ? QString::fromLatin1(kNoAddressText) : QString::fromLatin1(kNotHttpsText));
        return;
    }
    // Asking loads the TLS library: only for a request that goes out (loading it costs the start-up
    // several milliseconds).
    qDebug().noquote() << "SSL Check: " << QSslSocket::supportsSsl() << QSslSocket::sslLibraryBuildVersionString()
                       << QSslSocket::sslLibraryVersionString();
    QNetworkRequest request(address);
    // A redirect may stay on HTTPS but never drop to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = networkManager->get(request);
    // slotUpdateCheckReply reads this property back to decide whether to show a box.
    reply->setProperty("manualUpdateCheck", manual);
    // TLS errors are logged and never ignored: the reply then fails.
    connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            qDebug() << "software update TLS error:" << e.errorString();
    });
    // The reply is the lambda's context, so the connection ends when the reply is deleted. total
    // can be -1 when the size is unknown, so received is checked as well.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxReplyBytes || total > kMaxReplyBytes) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    // The timer fires only while the reply is still alive. isRunning() keeps a reply that has
    // already finished from being marked as timed out.
    QTimer::singleShot(timing().updateCheckTimeoutMs, reply, [reply] {
        if (reply->isRunning()) {
            reply->setProperty("timedOut", true);
            reply->abort();
        }
    });
}

void Vesk_Updates::slotUpdateCheckReply(QNetworkReply* networkReply)
{
    if (!networkReply)
        return;
    // deleteLater() waits for the event loop, so the reads below still see a live reply.
    networkReply->deleteLater();
    const bool manual = networkReply->property("manualUpdateCheck").toBool();

    QByteArray body;
    QString failure;
    // The time-out and the size cap are checked before error(). Both of them abort the reply, and
    // these flags give the log the real cause instead of a cancel error.
    if (networkReply->property("timedOut").toBool())
        failure = QStringLiteral("timed out");
    else if (networkReply->property("tooLarge").toBool())
        failure = QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes);
    else if (!networkReply->isFinished() || networkReply->error() != QNetworkReply::NoError)
        failure = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(networkReply->error()))
                  + QStringLiteral(" (") + networkReply->errorString() + QLatin1Char(')');
    else {
        // Reading one byte past the cap shows whether the body is larger than allowed, even when
        // no progress signal caught it.
        body = networkReply->read(kMaxReplyBytes + 1);
        if (body.size() > kMaxReplyBytes)
            failure = QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes);
    }
    if (!failure.isEmpty()) {
        qDebug().noquote() << "software update error:" << failure;
        if (manual)
            showError();
        return;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A parse failure or a document that is not an object gives an empty object. "Editor" is then
    // missing, the version is invalid, and the check counts as up to date.
    const QJsonObject object = doc.isObject() ? doc.object() : QJsonObject();
    const QByteArray foundText = object.value(QLatin1String("Editor")).toVariant().toByteArray();
    const EditorVersion found = parseEditorVersion(foundText);
    qDebug().noquote() << "foundVersion: " << (found.valid ? found.text() : QStringLiteral("none"))
                       << " applicationVersion:" << uchar(applicationVersion.at(0)) << uchar(applicationVersion.at(1))
                       << uchar(applicationVersion.at(2));
    // The raw server text is both shown and stored as the skipped version, so the skip match is
    // exact: "1.02" and "1.2" count as different.
    const QString shownText = QString::fromUtf8(foundText);

    if (!isNewerVersion(found, applicationVersion)) {
        qDebug() << "Editor version exceeds or matches vesk website";
        if (!manual)
            return;
        QString text = QString("%1 is Up To Date.").arg(product);
        text = QString("%1\n\nApplication Version: %2.%3.%4")
                   .arg(text)
                   .arg(uchar(applicationVersion.at(0)))
                   .arg(uchar(applicationVersion.at(1)))
                   .arg(uchar(applicationVersion.at(2)));
        text = QString("%1\nVesk Website Version: %2").arg(text, shownText);
        showNotice(text, {QStringLiteral("OK"), QSize(), QString::fromLatin1(kTitle)}, nullptr);
        return;
    }

    // This also writes "0" to the settings when the key is still missing.
    const bool skipped = slotReturnSkipUpdateBool(shownText);
    qDebug() << "manualUpdateCheck: " << manual << "skipUpdate: " << skipped;
    if (!manual && skipped)
        return;
    const QString message = object.value(QLatin1String("message")).toVariant().toString();
    qDebug().noquote() << "update - updateMsg: " << message;
    DialogRequest r = box(QString("%1 version %2.%3.%4 is available.").arg(product, found.major, found.minor, found.patch));
    r.detailedText = message;
    r.buttons = QStringList{QStringLiteral("Download"), QStringLiteral("Skip This Version"), QStringLiteral("Remind Me Later")};
    // The button indexes follow the order of the list, and index 2 is the one an Escape or a
    // window close maps to.
    r.rejectButton = 2;
    switch (presentDialog(r)) {
    case 0:
        slotGoToDownloadsPage();
        break;
    case 1:
        slotSkipVersion(shownText);
        break;
    default:  // "Remind Me Later", Escape or the window's close button
        // Storing "0" drops any earlier skip, so the next automatic check asks again.
        slotSkipVersion(QStringLiteral("0"));
        break;
    }
}

bool Vesk_Updates::slotReturnSkipUpdateBool(QString editorVersionFound)
{
    QString skip;
    if (appSettings && appSettings->contains(kSkipKey))
        skip = appSettings->value(kSkipKey).toString();
    else if (appSettings)
        appSettings->setValue(kSkipKey, QStringLiteral("0"));
    // With no stored key, skip stays empty, so it cannot equal the text of a version that passed
    // parsing.
    const bool result = skip == editorVersionFound;
    qDebug() << "skip this version?" << result << "editorVersionFound: " << editorVersionFound << "skipVersion: " << skip;
    return result;
}

void Vesk_Updates::slotGoToDownloadsPage()
{
    // A path that starts with "/" replaces the base address's path, so the page is /downloads/ on
    // the site. The product name in lower case then becomes the fragment.
    QUrl page = QUrl(QStringLiteral(TAVREL_MAKER_SITE_URL), QUrl::TolerantMode).resolved(QUrl(QStringLiteral("/downloads/")));
    page.setFragment(product.toLower());
    openUrl(page);
}

void Vesk_Updates::slotSkipVersion(QString versionToSkip)
{
    // Without settings, nothing is stored, and the version is offered again next time.
    if (appSettings)
        appSettings->setValue(kSkipKey, versionToSkip);
}
