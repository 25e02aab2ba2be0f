// Start-up time with a 1,000-preset library: from process start to the end of the second start-up stage,
// with the time of each step. Runs in a temporary HOME; prints figures, is not a test.
#include "BenchSupport.h"
#include "app/MainWindow.h"
#include "common/Platform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

// Milliseconds since this process started, from the kernel's process table.
double msSinceProcessStart()
{
    QFile stat("/proc/self/stat"), uptime("/proc/uptime");
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();   // field 22 of the whole line
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return (up - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

QString key(int n) { return n < 10 ? QString("Preset_00%1").arg(n) : n < 100 ? QString("Preset_0%1").arg(n) : QString("Preset_%1").arg(n); }

} // namespace

int main(int argc, char** argv)
{
    bench::TemporaryHome home;
    qputenv("QT_SCALE_FACTOR", "1.250000");
    bench::silenceLog();

    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");

    // A preset folder with the factory files, the library grown to 1,000 presets.
    const QString dir = home.path() + "/presets";
    QDir().mkpath(dir);
    for (const QString& name : {QString("Blank.tavrelpreset"), QString("setlist.json"), QString("settings.json")}) {
        QFile::copy(":/presets/" + name, dir + "/" + name);
        QFile::setPermissions(dir + "/" + name, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    QFile factory(":/presets/Tavrel.json");
    factory.open(QIODevice::ReadOnly);
    const QVariantMap factoryMap = QJsonDocument::fromJson(factory.readAll()).object().toVariantMap();
    QVariantMap library;
    const QStringList keys = factoryMap.keys();
    for (int n = 0; n < 1000; ++n) {
        QVariantMap preset = factoryMap.value(keys.at(n % keys.size())).toMap();
        if (n >= keys.size())
            preset["preset_name"] = QString("Preset %1").arg(n);
        library[key(n)] = preset;
    }
    QFile out(dir + "/Tavrel.json");
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(QJsonObject::fromVariantMap(library)).toJson(QJsonDocument::Indented));
    out.close();
    {
        QSettings s;
        s.setValue("PRESET_DIR", dir);
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
    }
    setDialogOverride([](const DialogRequest&) { return 0; });

    const double beforeWindow = msSinceProcessStart();
    QElapsedTimer clock;
    clock.start();
    MainWindow window;
    window.show();
    window.activateWindow();
    while (!window.startupComplete() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double total = msSinceProcessStart();

    std::printf("start-up with a 1,000-preset library (%s)\n", qPrintable(QGuiApplication::platformName()));
    std::printf("  process start to window construction (incl. preparing the bench's files): %.0f ms\n", beforeWindow);
    std::printf("  window construction to end of second stage: %lld ms\n", static_cast<long long>(clock.elapsed()));
    std::printf("  process start to end of second stage: %.0f ms\n", total);
    qint64 sum = 0;
    for (const auto& step : window.startupSteps)
        sum += step.second;
    for (const auto& step : window.startupSteps)
        std::printf("  %-62s %6lld ms  %5.1f%%\n", qPrintable(step.first), static_cast<long long>(step.second),
                    sum ? 100.0 * double(step.second) / double(sum) : 0.0);
    return window.startupComplete() ? 0 : 1;
}
