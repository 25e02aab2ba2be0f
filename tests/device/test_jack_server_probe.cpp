// The look at a JACK server's socket that comes before any libjack call when the program looks for a
// server again: a killed server leaves its socket file behind, and only a server that accepts on it
// counts as running.
#include "device/JackEditorClient.h"
#include "device/RtMidiBackend.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(JackServerProbe)

namespace {

// A Unix socket bound at `path`; listening, or closed again so that only its file is left.
int boundSocket(const QString& path, bool listen)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return -1;
    if (listen && ::listen(fd, 4) == 0)
        return fd;
    ::close(fd);
    return listen ? -1 : 0;
}

} // namespace

class TestJackServerProbe : public QObject {
    Q_OBJECT
private slots:
    void probe_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<JackServerProbe>("expected");
        QTest::newRow("a server accepts") << "listening" << JackServerProbe::Listening;
        QTest::newRow("a killed server's socket") << "stale" << JackServerProbe::Stale;
        QTest::newRow("no socket") << "none" << JackServerProbe::Absent;
        QTest::newRow("a plain file of that name") << "file" << JackServerProbe::Absent;
    }
    void probe()
    {
        QFETCH(QString, fixture);
        QFETCH(JackServerProbe, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("jack_test_0_0");
        int listening = -1;
        if (fixture == "listening") {
            listening = boundSocket(path, true);
            QVERIFY(listening >= 0);
        } else if (fixture == "stale") {
            QCOMPARE(boundSocket(path, false), 0);
        } else if (fixture == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(probeJackServerSocket(path), expected);
        if (listening >= 0)
            ::close(listening);
    }

    // The wake-up files of gone JACK clients that this process still maps, from its memory map: only the
    // files of the server asked for, of the user asked for ("jack_sem.<uid>_<server>_<client>"), only
    // deleted ones, each once, names with spaces whole. Asked here for server "default" of uid 0, unless
    // the row says otherwise.
    void deletedJackWakeFiles_data()
    {
        QTest::addColumn<QByteArray>("maps");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("uid");
        QTest::addColumn<QStringList>("expected");
        const QByteArray head = "7f12a000-7f12b000 rw-s 00000000 00:2b 98                         ";
        const QString server = "default";
        QTest::newRow("none") << QByteArray() << server << 0 << QStringList();
        QTest::newRow("live files only")
            << head + "/dev/shm/jack_sem.0_default_system\n" + head + "/dev/shm/jack_sem.0_default_Tavrel Editor Ports\n"
            << server << 0 << QStringList();
        QTest::newRow("a gone client's file, mapped twice")
            << head + "/dev/shm/jack_sem.0_default_lsp (deleted)\n" + head + "/dev/shm/jack_sem.0_default_system\n" + head
                   + "/dev/shm/jack_sem.0_default_lsp (deleted)\n"
            << server << 0 << QStringList{"/dev/shm/jack_sem.0_default_lsp"};
        QTest::newRow("a name with spaces, the last line without its end")
            << head + "/dev/shm/jack_sem.0_my server_Some Synth (deleted)" << "my server" << 0
            << QStringList{"/dev/shm/jack_sem.0_my server_Some Synth"};
        QTest::newRow("other deleted files")
            << head + "/memfd:wayland-shm (deleted)\n" + head + "/tmp/jack_sem.txt.old/x (deleted)\n" + head + "[heap]\n"
                   + "7f12a000-7f12b000 rw-p 00000000 00:00 0 \n"
            << server << 0 << QStringList();
        // Another server's clients are not this process's business: its own client there maps them.
        QTest::newRow("another server's gone client")
            << head + "/dev/shm/jack_sem.0_tavrel-test-7_lsp (deleted)\n" + head + "/dev/shm/jack_sem.0_defaults_lsp (deleted)\n"
                   + head + "/dev/shm/jack_sem.0_default_Synth (deleted)\n"
            << server << 0 << QStringList{"/dev/shm/jack_sem.0_default_Synth"};
        QTest::newRow("a named server, not the default one")
            << head + "/dev/shm/jack_sem.1000_default_lsp (deleted)\n" + head
                   + "/dev/shm/jack_sem.1000_tavrel-test-7_lsp (deleted)\n"
            << "tavrel-test-7" << 1000 << QStringList{"/dev/shm/jack_sem.1000_tavrel-test-7_lsp"};
        // Another user's server of the same name: uid 10 is not a prefix of uid 100.
        QTest::newRow("another user's gone client")
            << head + "/dev/shm/jack_sem.100_default_lsp (deleted)\n" + head + "/dev/shm/jack_sem.0_default_lsp (deleted)\n"
                   + head + "/dev/shm/jack_sem.10_default_Synth (deleted)\n"
            << server << 10 << QStringList{"/dev/shm/jack_sem.10_default_Synth"};
        // A server every user shares: no user in the names.
        QTest::newRow("a server shared by every user")
            << head + "/dev/shm/jack_sem.shared_lsp (deleted)\n" + head + "/dev/shm/jack_sem.0_shared_Synth (deleted)\n"
            << "shared" << -1 << QStringList{"/dev/shm/jack_sem.shared_lsp"};
    }
    void deletedJackWakeFiles()
    {
        QFETCH(QByteArray, maps);
        QFETCH(QString, server);
        QFETCH(int, uid);
        QFETCH(QStringList, expected);
        QCOMPARE(::deletedJackWakeFiles(maps, server, uid), expected);
    }
};

QTEST_MAIN(TestJackServerProbe)
#include "test_jack_server_probe.moc"
