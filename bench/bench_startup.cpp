// What a user waits for at start-up, in fresh processes with a cold presets file:
// - the program: from process start (the parent's exec) to the first idle turn of the event loop after the
//   second start-up stage, with the start-up retry that waits for an active window (whole waits of its
//   delay) reported apart; the main thread's CPU in the second after that; the process's peak RSS; a
//   refill of the menus and the first showing of the Setlist tab after it;
// - the floor: a bare Qt window shown, plus a plain-Qt read of the same presets file, cold;
// - the forms alone: the program's windows as its forms and constructors build them at start-up, with its
//   fonts and style sheets, but nothing else of it (no models, connections, recalls, presets or device
//   link), the main window shown; what the program costs beyond this is its own work.
// Medians of several runs at 21 and at 1,000 presets. Prints figures; it is not a test.
//
//   bench_startup [runs]          (default 10)
// BENCH_STARTUP_STEPS=1 prints each child's start-up steps (time, heap kept) and its memory at the end
// (for the forms alone: each window's construction);
// BENCH_FORMS_NO_DEFERRAL=1 builds the forms alone without the program's deferral of combo box lists
// (plain Qt makes every combo box's list at its first polish);
// BENCH_STARTUP_EXIT_AT_IDLE=1 ends a child at its first idle turn (run one under heaptrack or massif: what
// it still holds then is what the started program holds).
#include "BenchSupport.h"
#include "app/ComboPopupDeferral.h"
#include "app/MainWindow.h"
#include "app/ResourceFonts.h"
#include "common/Platform.h"
#include "common/Timing.h"
#include "editor/KeyNotes.h"
#include "editor/MidiTabRules.h"
#include "presets/PresetInterface.h"
#include "ui_aboutdialogform.h"
#include "ui_cvCal.h"
#include "ui_deletedialogform.h"
#include "ui_fwUpdate.h"
#include "ui_importoldfounddialog.h"
#include "ui_importoldnotfounddialog.h"
#include "ui_keyEditForm.h"
#include "ui_keyTabForm.h"
#include "ui_mainwindow.h"
#include "ui_midiTabForm.h"
#include "ui_modlineForm.h"
#include "ui_pedalCal.h"
#include "ui_saveasdialogform.h"
#include "ui_setlistForm.h"
#include "ui_settingsForm.h"
#include "ui_troubleshoot.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Peak (VmHWM) or current (VmRSS) resident set size of this process, in MiB.
double rssMiB(const QByteArray& field = "VmHWM:")
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The heap's bytes in use by the program (allocator's own slack not counted), in MiB.
double heapInUseMiB()
{
    return mallinfo2().uordblks / 1048576.0;
}

// Drops the file's pages from the page cache, so the next read comes from the disk.
void evict(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// The dispatcher says it is about to wait at the start of every turn of the loop, before that turn delivers
// the events posted to it: a window's widgets made in the last turn still wait for their polish and
// paint. Those are delivered here, as the turn would have, so what follows finds the loop really idle.
// Events posted while they are delivered come in later rounds.
void deliverPostedWork()
{
    for (int round = 0; round < 10; ++round)
        QCoreApplication::sendPostedEvents();
}

// Runs `then` at the first moment the event loop has nothing left to do and is about to wait.
void atFirstIdle(std::function<void()> then)
{
    auto* dispatcher = QAbstractEventDispatcher::instance();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [connection, then] {
        QObject::disconnect(*connection);
        deliverPostedWork();
        then();
    });
}

QString presetKey(int n)
{
    return n < 10 ? QString("Preset_00%1").arg(n) : n < 100 ? QString("Preset_0%1").arg(n) : QString("Preset_%1").arg(n);
}

// A preset folder with the factory files and the library grown (or cut) to `count` presets.
void preparePresetFolder(const QString& dir, int count)
{
    QDir().mkpath(dir);
    for (const QString& name : {QString("Blank.tavrelpreset"), QString("setlist.json"), QString("settings.json")}) {
        QFile::remove(dir + "/" + name);
        QFile::copy(":/presets/" + name, dir + "/" + name);
        QFile::setPermissions(dir + "/" + name, QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
    QFile factory(":/presets/Tavrel.json");
    factory.open(QIODevice::ReadOnly);
    const QVariantMap factoryMap = QJsonDocument::fromJson(factory.readAll()).object().toVariantMap();
    QVariantMap library;
    const QStringList keys = factoryMap.keys();
    for (int n = 0; n < count; ++n) {
        QVariantMap preset = factoryMap.value(keys.at(n % keys.size())).toMap();
        if (n >= keys.size())
            preset["preset_name"] = QString("Preset %1").arg(n);
        library[presetKey(n)] = preset;
    }
    QFile out(dir + "/Tavrel.json");
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(QJsonObject::fromVariantMap(library)).toJson(QJsonDocument::Indented));
}

// ---- child processes: each prints one line of figures ----

int runProgram(int argc, char** argv, double processStart, const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("QT_SCALE_FACTOR", "1.250000");
    bench::silenceLog();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");
    setDialogOverride([](const DialogRequest&) { return 0; });

    const double heapBeforeWindow = heapInUseMiB();
    const double beforeWindow = monotonicMs();
    MainWindow window;
    const double afterWindow = monotonicMs();
    const double heapAfterWindow = heapInUseMiB();
    window.show();
    const double heapAfterShow = heapInUseMiB();
    window.activateWindow();

    double idleAt = 0, cpuAtIdle = 0, cpuSecond = 0, refillMs = 0, showMs = 0, rss = 0, heapAtIdle = 0;
    qint64 retryMs = 0;
    // The first time the loop is about to wait with the second stage done is the first idle turn after it.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QMetaObject::Connection idleWatch;
    idleWatch = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        if (!window.startupComplete())
            return;
        QObject::disconnect(idleWatch);
        deliverPostedWork();
        idleAt = monotonicMs();
        cpuAtIdle = threadCpuMs();
        rss = rssMiB();
        heapAtIdle = heapInUseMiB();
        // For heap profilers: what is still allocated when the process ends here is what the first idle
        // turn holds.
        if (qEnvironmentVariableIsSet("BENCH_STARTUP_EXIT_AT_IDLE"))
            std::exit(0);
        QTimer::singleShot(1000, [&] {
            cpuSecond = threadCpuMs() - cpuAtIdle;
            // A refill of the preset and setlist menus, then the first showing of the Setlist tab.
            QElapsedTimer t;
            t.start();
            window.presets->slotPopulatePresetMenu(window.findChild<QComboBox*>("presetmenu"));
            refillMs = t.nsecsElapsed() / 1e6;
            t.restart();
            window.tabArea->setCurrentIndex(2);   // "Setlist"
            atFirstIdle([&, t] {
                showMs = t.nsecsElapsed() / 1e6;
                QCoreApplication::quit();
            });
        });
    });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    const int rc = QApplication::exec();
    // The retry is the whole waits for an active window in the step that waits for the event loop; the rest
    // of that step (showing the window, the first turns of the loop) is work the user waits for too.
    const int retryDelay = timing().secondStageRetryMs;
    for (const auto& step : window.startupSteps) {
        if (step.first == QLatin1String("waiting for the event loop") && retryDelay > 0)
            retryMs = step.second / retryDelay * retryDelay;
    }
    if (qEnvironmentVariableIsSet("BENCH_STARTUP_STEPS")) {
        // Each step's time, and the heap it left in use (growth over the step before; the first step
        // counts from before the window).
        double heapBefore = heapBeforeWindow;
        for (int i = 0; i < window.startupSteps.size(); ++i) {
            const auto& step = window.startupSteps.at(i);
            const double heap = window.startupStepHeap.value(i) / 1048576.0;
            std::fprintf(stderr, "  %-60s %6lld ms  %+6.1f MiB heap\n", qPrintable(step.first),
                         static_cast<long long>(step.second), heap - heapBefore);
            heapBefore = heap;
        }
        std::fprintf(stderr, "  heap in use: after the window's construction %.1f MiB, after show() %.1f, "
                             "at first idle %.1f; %zu widgets\n", heapAfterWindow, heapAfterShow, heapAtIdle,
                     static_cast<size_t>(QApplication::allWidgets().size()));
        std::fprintf(stderr, "  resident now %.1f MiB (anonymous %.1f, files %.1f), peak %.1f MiB\n", rssMiB("VmRSS:"),
                     rssMiB("RssAnon:"), rssMiB("RssFile:"), rssMiB());
        malloc_trim(0);
        std::fprintf(stderr, "  after malloc_trim: resident %.1f MiB (anonymous %.1f)\n", rssMiB("VmRSS:"), rssMiB("RssAnon:"));
        std::fprintf(stderr, "  process start to window construction: %.1f ms, construction %.1f ms\n",
                     beforeWindow - processStart, afterWindow - beforeWindow);
    }
    std::printf("%.1f %lld %.1f %.1f %.2f %.1f\n", idleAt - processStart, static_cast<long long>(retryMs), cpuSecond,
                rss, refillMs, showMs);
    return rc;
}

int runFloor(int argc, char** argv, double processStart, const QString& file)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    double shownAt = 0, readMs = 0, rss = 0;
    atFirstIdle([&] {
        shownAt = monotonicMs();
        rss = rssMiB();
        QElapsedTimer t;
        t.start();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QVariantMap map = QJsonDocument::fromJson(f.readAll()).object().toVariantMap();
        readMs = t.nsecsElapsed() / 1e6;
        if (map.isEmpty())
            readMs = -1;
        QCoreApplication::quit();
    });
    QApplication::exec();
    std::printf("%.1f %.1f %.1f\n", shownAt - processStart, readMs, rss);
    return 0;
}

// The bytes of a style sheet or text resource; empty when it cannot be read.
QByteArray resourceData(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString resourceText(const char* path)
{
    return QString::fromUtf8(resourceData(path));
}

// The program's windows as they stand after its start-up, built from its forms with nothing of the program
// but its fonts and style sheets: each generated Ui class set up on a plain host of the form's own kind,
// the hosts nested, placed and sized as the program's constructors do, every style sheet set where and when
// they set it, the repeated rows made as many times. No models, connections, event filters, recalls,
// presets, settings or device link. The widgets the program makes in code are made here in code too:
// the eight overlay and in-window dialog hosts, the tab area and its four pages, the 128 keyboard keys,
// the menu bar with its four menus, and the host widget each tab, key editor and modline row puts its
// form on. Left out: the setlist menus' shared model, the pedal calibration's instructions text and the
// texts the recalls write. Taken from the program: its font registration and its deferral of combo box
// lists (see runForms), and the promoted widgets the forms name (SelectAllSpinBox, veskSpinBoxUpDown,
// ReadOnlySlider, SetlistMenu, SetlistLamp), made by the generated code as in the program.
// Kept in step with app/MainWindow.cpp, app/MainWindowStyle.cpp, app/MainWindowMenus.cpp, editor/,
// setlist/Setlist.cpp and tools/ by hand: a new form or window there belongs here too.
int runForms(int argc, char** argv, double processStart)
{
    qputenv("QT_SCALE_FACTOR", "1.250000");
    bench::silenceLog();
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VesklundInstruments");
    QApplication::setApplicationName("Tavrel Editor");

    // Each window's construction: its time and the heap it left in use.
    struct Step {
        const char* name;
        double ms;
        double heapMiB;
    };
    std::vector<Step> steps;
    double mark = monotonicMs();
    double heapMark = heapInUseMiB();
    const double beforeWindows = mark;
    auto step = [&](const char* name) {
        const double now = monotonicMs();
        const double heap = heapInUseMiB();
        steps.push_back({name, now - mark, heap - heapMark});
        mark = now;
        heapMark = heap;
    };
    // The generated Ui objects live as long as their windows, as the program's do.
    std::vector<std::shared_ptr<void>> forms;
    auto form = [&forms](auto* ui) {
        forms.emplace_back(ui, [](void* p) { delete static_cast<decltype(ui)>(p); });
        return ui;
    };

    // Fonts and style sheets, as the program sets them up before any window.
    const QMap<QString, int> fontIds = ResourceFonts::registerResourceFonts();
    ResourceFonts::installFamilySubstitutions(fontIds);
    const QString tabSheet = mainTabStyleSheet();
    // The program holds back combo boxes' list making until a list is needed; without it plain Qt makes
    // every list at its box's first polish.
    if (!qEnvironmentVariableIsSet("BENCH_FORMS_NO_DEFERRAL"))
        ComboPopupDeferral::installApplicationWide();
    step("fonts and style sheets");

    // The main window: its eight overlay and dialog hosts, then its form.
    QMainWindow window;
    QWidget* dimOverlay = new QWidget(&window);
    QWidget* saveAsHost = new QWidget(&window);
    QWidget* deleteHost = new QWidget(&window);
    QWidget* aboutHost = new QWidget(&window);
    QWidget* importOldFoundHost = new QWidget(&window);
    QWidget* importOldNotFoundHost = new QWidget(&window);
    QWidget* pedalOverlay = new QWidget(&window);
    QWidget* cvOverlay = new QWidget(&window);
    pedalOverlay->hide();
    cvOverlay->hide();
    form(new Ui::MainWindow)->setupUi(&window);
    step("main window form");

    // The tool windows made at start-up, hidden.
    // The two calibration dialogs' dark palette.
    auto setDarkPalette = [](QWidget* dialog) {
        QPalette pal = dialog->palette();
        pal.setBrush(QPalette::Window, QColor(10, 10, 10, 90));
        pal.setBrush(QPalette::ButtonText, QColor(Qt::white));
        pal.setBrush(QPalette::Button, QColor(60, 60, 60));
        pal.setBrush(QPalette::WindowText, QColor(242, 242, 242));
        dialog->setPalette(pal);
    };
    // Each calibration dialog gets its look before its widgets exist, as the program does.
    auto* pedalCalDialog = new QDialog(&window);
    {
        setDarkPalette(pedalCalDialog);
        pedalCalDialog->setStyleSheet(resourceText(":/stylesheets/pedalCalStylesWin.qss"));
        auto* ui = form(new Ui::pedalCal);
        ui->setupUi(pedalCalDialog);
        // The instructions box's scroll bars are styled again once the box is whole.
        for (QScrollBar* bar : {ui->text_instructions->verticalScrollBar(), ui->text_instructions->horizontalScrollBar()}) {
            bar->style()->unpolish(bar);
            bar->style()->polish(bar);
        }
        pedalCalDialog->setFixedSize(640, 369);
    }
    step("pedal calibration window");
    auto* cvCalDialog = new QDialog(&window);
    {
        setDarkPalette(cvCalDialog);
        cvCalDialog->setStyleSheet(resourceText(":/stylesheets/cvCalStyleWin.qss"));
        form(new Ui::cvCal)->setupUi(cvCalDialog);
        cvCalDialog->setFixedSize(800, 370);
    }
    step("CV calibration window");
    auto* fwUpdateDialog = new QDialog(&window);
    {
        auto* ui = form(new Ui::fwUpdate);
        ui->setupUi(fwUpdateDialog);
        const QString red = resourceText(":/stylesheets/RedButtonStyleSheet.qss");
        const QString gray = resourceText(":/stylesheets/GrayButtonStyleSheet.qss");
        ui->butt_done->hide();
        ui->butt_done->setStyleSheet(red);
        ui->butt_cancel->setStyleSheet(gray);
        ui->butt_ok->setStyleSheet(red);
        ui->textBrowser->setHtml(QString::fromLatin1(resourceData(":/stylesheets/fwupdate_WIN.html")));
    }
    step("firmware update window");
    auto* troubleshootWindow = new QWidget(&window, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    {
        troubleshootWindow->setFixedSize(1000, 480);
        troubleshootWindow->hide();
        auto* ui = form(new Ui::troubleshoot);
        ui->setupUi(troubleshootWindow);
        ui->butt_close->setStyleSheet(resourceText(":/stylesheets/RedButtonStyleSheet.qss"));
    }
    step("diagnostics window");

    window.setWindowTitle("Tavrel Editor");
    window.setGeometry(400, 35, 775, 653);
    window.setFixedSize(775, 653);
    dimOverlay->hide();
    dimOverlay->setGeometry(0, 0, 775, 653);
    dimOverlay->setStyleSheet("background: rgba(0,0,0,200);");
    auto* tabArea = new QTabWidget(&window);
    tabArea->setGeometry(15, 145, 745, 500);
    tabArea->setStyleSheet(tabSheet);
    // A tab as the program makes each: a page, the tab's own widget on it, and the host its form is set up
    // on, sized after the form. Returns the host.
    auto addTabWithForm = [&](const char* title, auto* ui, int width, int height) {
        auto* page = new QWidget(tabArea);
        tabArea->addTab(page, QString::fromLatin1(title));
        auto* tab = new QWidget(page);
        auto* host = new QWidget(tab);
        form(ui)->setupUi(host);
        tab->setGeometry(0, 0, width, height);
        return host;
    };

    // "Note Entry": the tab's form, the 13 key editors (each its form on a host, with its key's sheet; the
    // first selected), the 128 keyboard keys made in code.
    {
        QWidget* keyTabHost = addTabWithForm("Note Entry", new Ui::keyTabForm, 745, 500);
        // The key editors' two sheets, as editor/KeyEdit.cpp sets them.
        const QString blackKeySheet = QStringLiteral(
            "QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding-left: 2px}"
            "QSpinBox:focus{border:none;outline:none;}"
            "QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding:1px1px1px3px;}"
            "QFrame{background-color:transparent;border:none;image:url(:/ui/ui_images/key_edit_background_black.svg)}");
        const QString whiteKeySheet = QStringLiteral(
            "QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(65,65,65);color:rgb(242, 242, 242);padding-left: 2px;}"
            "QSpinBox:focus{border:none;outline:none;}"
            "QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(65,65,65);color:rgb(242, 242, 242);padding:1px1px1px3px;}"
            "QFrame{background-color:transparent;border:none;image:url(:/ui/ui_images/key_edit_background_white.svg)}");
        const QString selectedKeySheet = QStringLiteral(
            "QSpinBox{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding-left: 2px}"
            "QSpinBox:focus{border:none;outline:none;}"
            "QLineEdit{font:7pt'Droid Sans Mono';border:none;background-color:rgb(242, 242, 242);color:rgb(65,65,65);padding:1px1px1px3px;}"
            "QFrame{background-color:transparent;border:none;image:url(:/ui/ui_images/key_edit_background_blue.svg)}");
        for (int k = 0; k < keynotes::kKeys; ++k) {
            auto* keyEdit = new QWidget(keyTabHost);
            auto* keyEditHost = new QWidget(keyEdit);
            auto* ui = form(new Ui::keyEditForm);
            ui->setupUi(keyEditHost);
            keyEdit->setGeometry(keynotes::keyEditRect(k));
            keyEdit->setStyleSheet(keynotes::isBlackKey(k) ? blackKeySheet : whiteKeySheet);
            if (k == 0)
                ui->frame->setStyleSheet(selectedKeySheet);
        }
        const QString keyboardToolTip = QStringLiteral(
            "Displays all notes set on the currently selected key. Active notes will appear blue.<p>Notes may be "
            "added or removed by clicking on the keys.");
        for (int j = 0; j < keynotes::kKeyboardNotes; ++j) {
            auto* key = new QToolButton;
            key->setObjectName(QStringLiteral("keyboardKey") + QString::number(j));
            key->setProperty("keyboardKey", keynotes::isBlackNote(j) ? QStringLiteral("black") : QStringLiteral("white"));
            key->setParent(keyTabHost);
            key->setCheckable(true);
            key->setGeometry(keynotes::keyboardKeyRect(j));
            key->setToolTip(keyboardToolTip);
        }
    }
    step("key tab: form, 13 key editors, 128 keyboard keys");

    // "MIDI Parameters": the tab's form and its six modline rows.
    {
        QWidget* midiTabHost = addTabWithForm("MIDI Parameters", new Ui::midiTabForm, 745, 540);
        for (int i = 0; i < miditab::kRowCount; ++i) {
            auto* row = new QWidget(midiTabHost);
            auto* rowHost = new QWidget(row);
            auto* ui = form(new Ui::modlineForm);
            ui->setupUi(rowHost);
            ui->cc_number->raise();
            for (QWidget* w : {static_cast<QWidget*>(ui->destination), static_cast<QWidget*>(ui->source_a),
                               static_cast<QWidget*>(ui->source_b), static_cast<QWidget*>(ui->gain),
                               static_cast<QWidget*>(ui->offset), static_cast<QWidget*>(ui->table),
                               static_cast<QWidget*>(ui->min), static_cast<QWidget*>(ui->max)})
                w->raise();
            row->setFixedSize(686, 26);
            row->move(23, miditab::rowTop(i));
            if (i == 0) {
                ui->destination->clear();
                ui->destination->addItem(QStringLiteral("Note"));
                ui->destination->setEnabled(false);
                ui->destination->setFixedWidth(120);
                ui->cc_number->hide();
                ui->source_a->clear();
                ui->source_a->addItems(miditab::rowOneSourcesA());
                ui->source_b->clear();
                ui->source_b->addItems(miditab::rowOneSourcesB());
            }
        }
    }
    step("MIDI tab: form, 6 modline rows");

    // The five in-window dialogs on their hosts, hidden.
    form(new Ui::saveAsDialogForm)->setupUi(saveAsHost);
    form(new Ui::deleteDialogForm)->setupUi(deleteHost);
    form(new Ui::aboutDialogForm)->setupUi(aboutHost);
    form(new Ui::importOldFoundDialog)->setupUi(importOldFoundHost);
    form(new Ui::importOldNotFoundDialog)->setupUi(importOldNotFoundHost);
    for (QWidget* host : {saveAsHost, deleteHost, aboutHost, importOldFoundHost, importOldNotFoundHost})
        host->hide();
    step("in-window dialogs");

    // The menu bar, a child of the window with its sheet, and its four parentless menus.
    auto* menuBar = new QMenuBar(&window);
    menuBar->setStyleSheet(resourceText(":/stylesheets/menuBarWin.qss"));
    menuBar->setGeometry(0, 0, window.width(), 25);
    std::vector<std::unique_ptr<QMenu>> menus;
    const std::vector<std::pair<const char*, QStringList>> menuEntries = {
        {"File", {"Export Preset", "Import Preset", "Import All Presets from V1.0", "Open Editor Preset Directory"}},
        {"Edit", {"Clear Preset", "Copy Preset", "Paste Preset", "Paste Preset to New", "Clear Setlist",
                  "Auto Populate Setlist"}},
        {"Hardware", {"Calibrate Expression Pedal", "Calibrate CV Outs", "Update/Reload Firmware..."}},
        {"Help", {"About Tavrel Editor", "Documentation...", "Check for Updates", "",
                  "Open Connection Troubleshooter", "", "Hide Tool Tips"}},
    };
    for (const auto& [title, entries] : menuEntries) {
        menus.emplace_back(new QMenu(QString::fromLatin1(title)));
        menuBar->addMenu(menus.back().get());
        for (const QString& entry : entries) {
            if (entry.isEmpty())
                menus.back()->addSeparator();
            else
                menus.back()->addAction(entry);
        }
    }
    menuBar->show();
    step("menu bar");

    window.show();
    window.activateWindow();
    step("show()");

    // The tabs the program adds after the window is shown.
    addTabWithForm("Setlist", new Ui::setlistForm, 745, 525);
    step("setlist tab: form, 64 slot rows");
    addTabWithForm("Settings", new Ui::settingsForm, 745, 330);
    step("settings tab");

    double idleAt = 0, rss = 0;
    atFirstIdle([&] {
        idleAt = monotonicMs();
        rss = rssMiB();
        step("show, layout and first paint, to the first idle turn");
        QCoreApplication::quit();
    });
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    const int rc = QApplication::exec();
    if (qEnvironmentVariableIsSet("BENCH_STARTUP_STEPS")) {
        std::fprintf(stderr, "  forms alone: process start to the application object made %.1f ms\n", beforeWindows - processStart);
        for (const Step& s : steps)
            std::fprintf(stderr, "  %-60s %6.1f ms  %+6.1f MiB heap\n", s.name, s.ms, s.heapMiB);
        std::fprintf(stderr, "  %zu widgets; heap in use at first idle %.1f MiB; resident %.1f MiB (anonymous %.1f, "
                             "files %.1f), peak %.1f MiB\n",
                     static_cast<size_t>(QApplication::allWidgets().size()), heapInUseMiB(), rssMiB("VmRSS:"),
                     rssMiB("RssAnon:"), rssMiB("RssFile:"), rssMiB());
    }
    std::printf("%.1f %.1f\n", idleAt - processStart, rss);
    return rc;
}

// ---- the driver ----

QList<double> runChild(const QString& mode, const QString& arg, const QString& evictPath)
{
    evict(evictPath);
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setArguments({mode, QString::number(monotonicMs(), 'f', 3), arg});
    p.start();
    p.waitForFinished(120000);
    QList<double> values;
    for (const QByteArray& v : p.readAllStandardOutput().trimmed().split('\n').last().split(' '))
        values << v.toDouble();
    return values;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && QByteArray(argv[1]) == "--program")
        return runProgram(argc, argv, QByteArray(argv[2]).toDouble(), QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && QByteArray(argv[1]) == "--floor")
        return runFloor(argc, argv, QByteArray(argv[2]).toDouble(), QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && QByteArray(argv[1]) == "--forms")
        return runForms(argc, argv, QByteArray(argv[2]).toDouble());

    if (argc >= 4 && QByteArray(argv[1]) == "--prepare") {
        // Leaves a home folder with an N-preset library for profiling one start by hand:
        //   bench_startup --prepare DIR N; bench_startup --program 0 DIR
        const QString dir = QString::fromLocal8Bit(argv[2]);
        qputenv("HOME", dir.toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir + "/.config").toUtf8());
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName("VesklundInstruments");
        QCoreApplication::setApplicationName("Tavrel Editor");
        preparePresetFolder(dir + "/presets", atoi(argv[3]));
        QSettings s;
        s.setValue("PRESET_DIR", dir + "/presets");
        s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    bench::TemporaryHome home;
    QCoreApplication app(argc, argv);   // for the resources and the application path
    QCoreApplication::setOrganizationName("VesklundInstruments");
    QCoreApplication::setApplicationName("Tavrel Editor");
    std::printf("start-up, fresh processes, cold presets file, medians of %d runs (%s)\n", runs,
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen")));
    for (int count : {21, 1000}) {
        const QString dir = home.path() + QString("/presets-%1").arg(count);
        preparePresetFolder(dir, count);
        {
            QSettings s;
            s.setValue("PRESET_DIR", dir);
            s.setValue("APP_VERSION", QVariantList{3, 0, 7});
        }
        QList<double> idle, retry, cpu, rss, refill, show, floorWindow, floorRead, floorRss, formsIdle, formsRss;
        for (int r = 0; r < runs; ++r) {
            const QList<double> f = runChild("--floor", dir + "/Tavrel.json", dir + "/Tavrel.json");
            const QList<double> forms = runChild("--forms", QStringLiteral("-"), dir + "/Tavrel.json");
            const QList<double> p = runChild("--program", home.path(), dir + "/Tavrel.json");
            if (f.size() < 3 || forms.size() < 2 || p.size() < 6) {
                std::printf("  run %d failed\n", r + 1);
                continue;
            }
            floorWindow << f[0];
            floorRead << f[1];
            floorRss << f[2];
            formsIdle << forms[0];
            formsRss << forms[1];
            idle << p[0];
            retry << p[1];
            cpu << p[2];
            rss << p[3];
            refill << p[4];
            show << p[5];
        }
        QList<double> lessRetry;
        for (int i = 0; i < idle.size(); ++i)
            lessRetry << idle[i] - retry[i];
        const double floor = median(floorWindow) + median(floorRead);
        std::printf("%d presets:\n", count);
        std::printf("  start to first idle:                 %7.1f ms  (of which start-up retry %.0f ms)\n",
                    median(idle), median(retry));
        std::printf("  start to first idle, less the retry: %7.1f ms  floor %.1f ms (window %.1f + read %.1f): %.2fx\n",
                    median(lessRetry), floor, median(floorWindow), median(floorRead),
                    floor > 0 ? median(lessRetry) / floor : 0.0);
        std::printf("  main-thread CPU in the next second:  %7.1f ms\n", median(cpu));
        std::printf("  peak RSS at first idle:              %7.1f MiB  bare window %.1f MiB (+%.1f)\n", median(rss),
                    median(floorRss), median(rss) - median(floorRss));
        // The forms alone, beside the program: what the program spends beyond building its windows.
        const double forms = median(formsIdle);
        std::printf("  forms alone, start to first idle:    %7.1f ms  program less the retry %.1f ms beyond it; "
                    "forms + read %.1f ms: %.2fx\n",
                    forms, median(lessRetry) - forms, forms + median(floorRead),
                    forms > 0 ? median(lessRetry) / (forms + median(floorRead)) : 0.0);
        std::printf("  forms alone, peak RSS:               %7.1f MiB  bare window +%.1f; program +%.1f beyond it\n",
                    median(formsRss), median(formsRss) - median(floorRss), median(rss) - median(formsRss));
        std::printf("  refill of the menus:                 %7.2f ms\n", median(refill));
        std::printf("  first showing of the Setlist tab:    %7.1f ms\n", median(show));
        std::fflush(stdout);
    }
    return 0;
}
