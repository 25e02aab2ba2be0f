#pragma once
#include <QByteArray>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

// Checks the maker's server for a newer editor version. With no address configured nothing is sent.
class Vesk_Updates : public QWidget {
    Q_OBJECT
public:
    Vesk_Updates(QWidget* mainWindow, QString product, QSettings* settings, QByteArray appVersion, QString checkUrl);

    QWidget* mainWindow = nullptr;
    QSettings* settings = nullptr;
    QString product;
    QString checkUrl;
    QByteArray appVersion;
    QNetworkAccessManager* network = nullptr;
    bool manualCheck = false;

public slots:
    void slotCheckForUpdates();
    void slotManualCheckForUpdates();
    void slotUpdateCheckReply(QNetworkReply* reply);
};
