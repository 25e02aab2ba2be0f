#include "tools/Vesk_Updates.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

Vesk_Updates::Vesk_Updates(QWidget* mw, QString prod, QSettings* s, QByteArray version, QString url)
    : QWidget(nullptr), mainWindow(mw), settings(s), product(prod), checkUrl(url), appVersion(version.left(3))
{
    network = new QNetworkAccessManager(this);
    connect(network, SIGNAL(finished(QNetworkReply*)), this, SLOT(slotUpdateCheckReply(QNetworkReply*)));
    QStringList parts;
    for (char b : appVersion)
        parts << QString::number(uchar(b));
    qDebug() << "Vesk Updates Module initialized, application version: " << parts.join(".");
    slotCheckForUpdates();
}

void Vesk_Updates::slotCheckForUpdates()
{
    // Without a configured HTTPS address no request leaves the machine.
    const QUrl url(checkUrl);
    if (checkUrl.isEmpty() || url.scheme() != "https")
        return;
    network->get(QNetworkRequest(url));
}

void Vesk_Updates::slotManualCheckForUpdates()
{
    manualCheck = true;
    slotCheckForUpdates();
}

void Vesk_Updates::slotUpdateCheckReply(QNetworkReply* reply)
{
    reply->deleteLater();
}
