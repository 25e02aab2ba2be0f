// The software update check: the version rule, and the whole check against HTTPS servers on 127.0.0.1
// whose certificates come from a certificate authority that this test makes with openssl: a trusted
// server's replies (good, odd and bad documents), the skip/remind/download answers, a self-signed and a
// wrongly named server, a server that never answers, a redirect to plain HTTP and an oversized reply.
// Nothing leaves the loopback interface.
#include "tools/Vesk_Updates.h"

#include "common/Platform.h"
#include "common/Timing.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

const QByteArray kAppVersion("\x03\x00\x07", 3);
const QString kPath = QStringLiteral("/products/tavrel/editor/softwareVersionCheck.json");
const QStringList kOfferButtons{"Download", "Skip This Version", "Remind Me Later"};

QByteArray httpReply(const QByteArray& body, const QByteArray& status = "200 OK", const QByteArray& extra = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body;
}

// An HTTP server on 127.0.0.1, over TLS or plain. It answers each request by its path (the default
// answer for any other path), optionally after a delay; a silent one accepts and never says anything.
class LocalServer : public QObject {
public:
    explicit LocalServer(const QSslCertificate& cert = QSslCertificate(), const QSslKey& key = QSslKey())
    {
        if (!cert.isNull()) {
            auto* tls = new QSslServer(this);
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(cert);
            conf.setPrivateKey(key);
            conf.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls->setSslConfiguration(conf);
            QObject::connect(tls, &QSslServer::errorOccurred, this, [this](QSslSocket*, QAbstractSocket::SocketError) { ++handshakeFailures; });
            QObject::connect(tls, &QSslServer::peerVerifyError, this, [](QSslSocket*, const QSslError&) {});
            server = tls;
        } else {
            server = new QTcpServer(this);
        }
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = server->nextPendingConnection())
                serve(s);
        });
        server->listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path = kPath, const QString& scheme = "https") const
    {
        return QString("%1://127.0.0.1:%2%3").arg(scheme).arg(server->serverPort()).arg(path);
    }

    QMap<QString, QByteArray> answers;  // path -> whole HTTP reply
    QMap<QString, int> delays;          // path -> ms before answering
    QByteArray defaultAnswer = httpReply("{}");
    bool silent = false;
    int connections = 0;
    int requests = 0;
    int handshakeFailures = 0;
    std::function<void()> onConnection;  // called for each connection counted, on the server's thread

private:
    void serve(QTcpSocket* s)
    {
        ++connections;
        if (onConnection)
            onConnection();
        s->setParent(this);
        if (silent)
            return;
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            buffer->append(s->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            ++requests;
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QString path = first.size() > 1 ? QString::fromLatin1(first.at(1)) : QString();
            buffer->clear();
            const QByteArray answer = answers.value(path, defaultAnswer);
            QTimer::singleShot(delays.value(path, 0), s, [s, answer] {
                s->write(answer);
                s->disconnectFromHost();
            });
        });
    }
    QTcpServer* server = nullptr;
};

// A LocalServer moved to a thread of its own, so that it accepts connections and completes TLS handshakes
// while the test's thread fires none of its timers. The server is deleted on its thread.
class ServerThread {
public:
    explicit ServerThread(LocalServer* s) : server(s)
    {
        server->onConnection = [this] { accepted.release(); };
        QObject::connect(&thread, &QThread::finished, server, &QObject::deleteLater);
        server->moveToThread(&thread);
        thread.start();
    }
    ~ServerThread()
    {
        thread.quit();
        thread.wait();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Waits until the server has counted a connection. Meanwhile the calling thread runs the calls
    // queued to it from other threads (the network thread's TLS handshake blocks on one) and nothing
    // else: no timer of that thread fires.
    bool waitAccepted(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!accepted.tryAcquire(1, 10)) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        return true;
    }

private:
    QSemaphore accepted;
    LocalServer* const server;
    QThread thread;
};

bool openssl(const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << "openssl" << args << p.readAllStandardError();
        return false;
    }
    return true;
}

// The test authority and three server identities: one it signed for 127.0.0.1, one it signed for another
// name, and one that signed itself.
bool makeCertificates(const QString& d)
{
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!openssl(QStringList{"req", "-x509"} + ec
                     + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Tavrel Test CA",
                                   "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                   "keyUsage=critical,keyCertSign,cRLSign"},
                 d))
        return false;
    const auto signedBy = [&](const QString& name, const QString& cn, const QString& san) {
        QFile ext(d + "/" + name + ".ext");
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write(("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toLatin1());
        ext.close();
        return openssl(QStringList{"req", "-new"} + ec
                           + QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + cn},
                       d)
            && openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                        "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext"},
                       d);
    };
    return signedBy("trusted", "127.0.0.1", "IP:127.0.0.1,DNS:localhost")
        && signedBy("wrongname", "wrong.example", "DNS:wrong.example")
        && openssl(QStringList{"req", "-x509"} + ec
                       + QStringList{"-keyout", "self.key", "-out", "self.crt", "-days", "2", "-subj", "/CN=127.0.0.1",
                                     "-addext", "subjectAltName=IP:127.0.0.1"},
                   d);
}

// A server's certificate and key.
struct Identity {
    QSslCertificate cert;
    QSslKey key;
};

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QSslCertificate caCert;
    Identity trusted, wrongName, selfSigned;
    std::unique_ptr<QSettings> settings;
    std::optional<LogCapture> log;
    QList<DialogRequest> shown;
    QList<int> answers;  // what the user presses, one per box, in order (default: the first button)
    QList<QUrl> opened;

    Identity identity(const QString& name) const
    {
        QFile c(dir.filePath(name + ".crt"));
        QFile k(dir.filePath(name + ".key"));
        c.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        return {QSslCertificate(c.readAll()), QSslKey(k.readAll(), QSsl::Ec)};
    }
    // Handled replies so far: each ends in exactly one of these log lines.
    int handled() const
    {
        return log->count("software update error:") + log->count("Editor version exceeds or matches")
               + log->count("manualUpdateCheck: ");
    }
    bool waitHandled(int n, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (handled() < n && t.elapsed() < ms)
            QTest::qWait(10);
        QTest::qWait(20);  // nothing more is on its way
        return handled() == n;
    }
    std::unique_ptr<Vesk_Updates> checker(const QString& url)
    {
        return std::make_unique<Vesk_Updates>(nullptr, "tavrel", settings.get(), kAppVersion, url);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QSslSocket::supportsSsl());
        QVERIFY(dir.isValid());
        QVERIFY(makeCertificates(dir.path()));
        trusted = identity("trusted");
        wrongName = identity("wrongname");
        selfSigned = identity("self");
        QVERIFY(!trusted.cert.isNull() && !trusted.key.isNull() && !selfSigned.cert.isNull());
        QFile ca(dir.filePath("ca.crt"));
        QVERIFY(ca.open(QIODevice::ReadOnly));
        caCert = QSslCertificate(ca.readAll());
        // The client trusts the test authority and nothing else.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QList<QSslCertificate>{caCert});
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    void init()
    {
        timing() = TimingConfig();
        settings = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
        settings->clear();
        log.emplace();
        shown.clear();
        answers.clear();
        opened.clear();
        setDialogOverride([this](const DialogRequest& r) {
            shown << r;
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
        setUrlOpenerOverride([this](const QUrl& u) {
            opened << u;
            return true;
        });
    }
    void cleanup()
    {
        setDialogOverride({});
        setUrlOpenerOverride({});
        log.reset();
        settings.reset();
    }

    void versionRule_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("parsed");
        QTest::addColumn<bool>("newer");  // than 3.0.7
        QTest::newRow("same") << QByteArray("3.0.7") << true << "3.0.7" << false;
        QTest::newRow("next patch") << QByteArray("3.0.8") << true << "3.0.8" << true;
        QTest::newRow("two parts") << QByteArray("3.1") << true << "3.1.0" << true;
        QTest::newRow("three-digit patch") << QByteArray("3.0.123") << true << "3.0.123" << true;
        QTest::newRow("older") << QByteArray("2.9.9") << true << "2.9.9" << false;
        QTest::newRow("one part") << QByteArray("4") << true << "4.0.0" << true;
        QTest::newRow("one part, same major") << QByteArray("3") << true << "3.0.0" << false;
        QTest::newRow("major above 255") << QByteArray("259.0.0") << true << "259.0.0" << true;
        QTest::newRow("leading zeros") << QByteArray("003.000.010") << true << "3.0.10" << true;
        QTest::newRow("longer than 64 bits") << QByteArray("99999999999999999999999.0.0") << true
                                             << "99999999999999999999999.0.0" << true;
        QTest::newRow("empty") << QByteArray() << false << "" << false;
        QTest::newRow("letters") << QByteArray("abc") << false << "" << false;
        QTest::newRow("letter in a part") << QByteArray("3.0.8b") << false << "" << false;
        QTest::newRow("empty part") << QByteArray("3..8") << false << "" << false;
        QTest::newRow("trailing dot") << QByteArray("3.0.") << false << "" << false;
        QTest::newRow("four parts") << QByteArray("3.0.8.1") << false << "" << false;
        QTest::newRow("negative") << QByteArray("-4.0.0") << false << "" << false;
        QTest::newRow("plus sign") << QByteArray("+4") << false << "" << false;
        QTest::newRow("blank") << QByteArray(" 3.0.8") << false << "" << false;
        QTest::newRow("markup") << QByteArray("<b>9</b>") << false << "" << false;
    }
    void versionRule()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QString, parsed);
        QFETCH(bool, newer);
        const EditorVersion v = parseEditorVersion(text);
        QCOMPARE(v.valid, valid);
        if (valid)
            QCOMPARE(v.text(), parsed);
        QCOMPARE(isNewerVersion(v, kAppVersion), newer);
    }

    void manualCheckAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        const QString upToDate = "tavrel is Up To Date.\n\nApplication Version: 3.0.7\nVesk Website Version: %1";
        const QString offer = "tavrel version %1 is available.";
        QTest::newRow("same version") << QByteArray(R"({"Editor":"3.0.7"})") << upToDate.arg("3.0.7") << "";
        QTest::newRow("newer, with notes") << QByteArray(R"({"Editor":"3.0.8","message":"Fixes the pedal."})")
                                           << offer.arg("3.0.8") << "Fixes the pedal.";
        QTest::newRow("two parts") << QByteArray(R"({"Editor":"3.1"})") << offer.arg("3.1.0") << "";
        QTest::newRow("long patch") << QByteArray(R"({"Editor":"3.0.123"})") << offer.arg("3.0.123") << "";
        QTest::newRow("one part") << QByteArray(R"({"Editor":"4"})") << offer.arg("4.0.0") << "";
        QTest::newRow("major above 255") << QByteArray(R"({"Editor":"259.0.0"})") << offer.arg("259.0.0") << "";
        QTest::newRow("older") << QByteArray(R"({"Editor":"2.9.9"})") << upToDate.arg("2.9.9") << "";
        QTest::newRow("a number, not a text") << QByteArray(R"({"Editor":4})") << offer.arg("4.0.0") << "";
        QTest::newRow("not JSON") << QByteArray("<html>Not found</html>") << upToDate.arg("") << "";
        QTest::newRow("empty body") << QByteArray() << upToDate.arg("") << "";
        QTest::newRow("JSON array") << QByteArray(R"(["3.0.8"])") << upToDate.arg("") << "";
        QTest::newRow("no Editor key") << QByteArray(R"({"editor":"3.0.8"})") << upToDate.arg("") << "";
        QTest::newRow("odd version text, shown as it came")
            << QByteArray(R"({"Editor":"<b>9.0.0</b>"})") << upToDate.arg("<b>9.0.0</b>") << "";
        QTest::newRow("notes with markup stay text")
            << QByteArray(R"({"Editor":"3.0.9","message":"<a href='x'>see</a>"})") << offer.arg("3.0.9")
            << "<a href='x'>see</a>";
    }
    void manualCheckAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(QString, details);
        LocalServer server(trusted.cert, trusted.key);
        server.answers[kPath] = httpReply(body);
        auto c = checker(server.url());
        QVERIFY(waitHandled(1));
        const int autoShown = shown.size();
        answers << 2;  // "Remind Me Later" where it is offered
        c->slotManualCheckForUpdates();
        QVERIFY(waitHandled(2));
        QCOMPARE(shown.size(), autoShown + 1);
        const DialogRequest& r = shown.last();
        QCOMPARE(r.title, QString("Software Update"));
        QCOMPARE(r.text, text);
        QCOMPARE(r.detailedText, details);
        QCOMPARE(r.buttons, text.contains("available") ? kOfferButtons : QStringList{"OK"});
        // The automatic check at start spoke only for a newer version.
        QCOMPARE(autoShown, text.contains("available") ? 1 : 0);
        QCOMPARE(server.requests, 2);
        QTRY_COMPARE(c->networkManager->findChildren<QNetworkReply*>().size(), 0);  // the replies are freed
    }

    void skipRemindAndDownload()
    {
        LocalServer server(trusted.cert, trusted.key);
        server.answers[kPath] = httpReply(R"({"Editor":"3.0.8"})");
        QVERIFY(!settings->contains("softwareUpdateSkipVersion"));
        answers << 1;  // Skip This Version
        auto c = checker(server.url());
        QVERIFY(waitHandled(1));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(settings->value("softwareUpdateSkipVersion").toString(), QString("3.0.8"));

        c->slotCheckForUpdates();  // automatic: the skipped version stays quiet
        QVERIFY(waitHandled(2));
        QCOMPARE(shown.size(), 1);

        answers << 2;  // manual: offered again; Remind Me Later forgets the skip
        c->slotManualCheckForUpdates();
        QVERIFY(waitHandled(3));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(settings->value("softwareUpdateSkipVersion").toString(), QString("0"));

        settings->setValue("softwareUpdateSkipVersion", "3.0.8");
        server.answers[kPath] = httpReply(R"({"Editor":"3.0.9"})");
        answers << -1;  // a newer one than the skipped is offered; Escape counts as Remind Me Later
        c->slotCheckForUpdates();
        QVERIFY(waitHandled(4));
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.last().text, QString("tavrel version 3.0.9 is available."));
        QCOMPARE(settings->value("softwareUpdateSkipVersion").toString(), QString("0"));

        settings->setValue("softwareUpdateSkipVersion", "2.0.0");
        answers << 0;  // Download: the page opens, the skip value stays
        c->slotCheckForUpdates();
        QVERIFY(waitHandled(5));
        QCOMPARE(opened, QList<QUrl>{QUrl("https://vesklund.example/downloads/#tavrel")});
        QCOMPARE(settings->value("softwareUpdateSkipVersion").toString(), QString("2.0.0"));
        QCOMPARE(shown.last().rejectButton, 2);
    }

    void eachRequestKeepsItsOwnFlag()
    {
        // The automatic request at start is still under way when the user asks; its late answer must not
        // be taken for the manual one, nor the manual one for an automatic one.
        LocalServer server(trusted.cert, trusted.key);
        server.answers["/auto"] = httpReply(R"({"Editor":"2.0.0"})");
        server.answers["/manual"] = httpReply(R"({"Editor":"3.0.7"})");
        server.delays["/manual"] = 300;
        auto c = checker(server.url("/auto"));
        c->url = server.url("/manual");
        c->slotManualCheckForUpdates();
        QVERIFY(waitHandled(2));
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().text.endsWith("Vesk Website Version: 3.0.7"));
    }

    void untrustedServersAreRefused_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("self-signed") << "self";
        QTest::newRow("wrong name") << "wrong";
    }
    void untrustedServersAreRefused()
    {
        QFETCH(QString, who);
        const Identity& id = who == "self" ? selfSigned : wrongName;
        LocalServer server(id.cert, id.key);
        server.answers[kPath] = httpReply(R"({"Editor":"9.9.9"})");
        auto c = checker(server.url());
        QVERIFY(waitHandled(1));
        QVERIFY(shown.isEmpty());  // automatic: logged only
        c->slotManualCheckForUpdates();
        QVERIFY(waitHandled(2));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QString("An error occurred. Check your internet connection and try again."));
        QCOMPARE(shown.first().buttons, QStringList{"OK"});
        QCOMPARE(server.requests, 0);  // the document was never asked for
        QCOMPARE(log->count("software update TLS error:") > 0, true);
        QVERIFY(log->contains("SslHandshakeFailedError"));
    }

    void silentServerTimesOut()
    {
        // The time-outs fire on this thread's event loop and the server runs on its own thread. No timer
        // of this thread fires until the server has accepted a connection, TLS handshake done, so
        // however slow the machine, the time-out ends a request that reached a server which never
        // answers.
        timing().updateCheckTimeoutMs = 300;
        auto* silent = new LocalServer(trusted.cert, trusted.key);
        silent->silent = true;
        const QString url = silent->url();
        ServerThread server(silent);
        auto c = checker(url);
        c->slotManualCheckForUpdates();
        QVERIFY2(server.waitAccepted(60000), "no request reached the server");
        // Well short of the default time-out: the configured one ended both requests.
        QVERIFY(waitHandled(2, TimingConfig().updateCheckTimeoutMs / 2));
        QCOMPARE(log->count("software update error: timed out"), 2);
        QCOMPARE(shown.size(), 1);  // only the manual one answers
        QCOMPARE(shown.first().text, QString("An error occurred. Check your internet connection and try again."));
        QTRY_COMPARE(c->networkManager->findChildren<QNetworkReply*>().size(), 0);
    }

    void redirects()
    {
        LocalServer plain;
        plain.defaultAnswer = httpReply(R"({"Editor":"9.9.9"})");
        LocalServer server(trusted.cert, trusted.key);
        server.answers["/to-http"] = httpReply("", "302 Found", "Location: " + plain.url(kPath, "http").toLatin1() + "\r\n");
        server.answers["/moved"] = httpReply("", "301 Moved Permanently", "Location: " + server.url().toLatin1() + "\r\n");
        server.answers[kPath] = httpReply(R"({"Editor":"3.0.8"})");

        answers << 2;
        auto c = checker(server.url("/moved"));  // HTTPS to HTTPS is followed
        QVERIFY(waitHandled(1));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QString("tavrel version 3.0.8 is available."));

        c->url = server.url("/to-http");
        c->slotManualCheckForUpdates();
        QVERIFY(waitHandled(2));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.last().text, QString("An error occurred. Check your internet connection and try again."));
        QVERIFY(log->contains("InsecureRedirectError"));
        QCOMPARE(plain.connections, 0);
    }

    void oversizedReplyIsCutOff()
    {
        LocalServer server(trusted.cert, trusted.key);
        QByteArray big = "{\"Editor\":\"3.0.8\",\"message\":\"" + QByteArray(1024 * 1024, 'x') + "\"}";
        server.answers[kPath] = httpReply(big);
        auto c = checker(server.url());
        c->slotManualCheckForUpdates();
        QVERIFY(waitHandled(2));
        QCOMPARE(log->count("software update error: reply larger than"), 2);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, QString("An error occurred. Check your internet connection and try again."));
    }

    // No request is made, so the user is told why rather than sent to check the connection.
    void withoutAnHttpsAddressNothingIsSent_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("none configured")
            << "" << "No update address is set in this editor, so it cannot check for updates.";
        QTest::newRow("plain HTTP")
            << "http" << "The update address set in this editor is not an HTTPS address, so no check was made.";
        QTest::newRow("not an address")
            << "https://exa mple.com:99999/x" << "The update address set in this editor is not an HTTPS address, so no check was made.";
    }
    void withoutAnHttpsAddressNothingIsSent()
    {
        QFETCH(QString, address);
        QFETCH(QString, text);
        LocalServer plain;
        auto c = checker(address == "http" ? plain.url(kPath, "http") : address);
        QVERIFY(shown.isEmpty());
        c->slotManualCheckForUpdates();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, text);
        QCOMPARE(shown.first().buttons, QStringList{"OK"});
        QTest::qWait(100);
        QCOMPARE(plain.connections, 0);
    }
};

QTEST_MAIN(TestUpdates)
#include "test_updates.moc"
