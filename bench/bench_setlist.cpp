// Times the Setlist's main operations with a 1,000-preset library and prints the figures (median and
// worst of several runs, in milliseconds). Targets: a slot change, file rewrite included, under 10 ms;
// compaction of a full setlist under 50 ms; refilling the 64 slot menus under 200 ms.
#include "setlist/Setlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>

namespace {
// Timings of one operation in milliseconds, taken from the sorted runs in measure.
struct Figures {
    double median = 0, worst = 0;
};

// prepare runs before the clock starts in each run, so setup is left out of the figure. After
// sorting, the median is element size / 2 (the upper of the two middle values for an even count)
// and the worst is the last; runs must be at least 1.
Figures measure(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    QList<double> ms;
    for (int r = 0; r < runs; ++r) {
        prepare();
        QElapsedTimer t;
        t.start();
        work();
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.last()};
}

// The negative width left-aligns the name in 58 columns. The verdict reads "ok" only when the
// median is strictly below the target; the worst time is not checked.
void print(const char* what, const Figures& f, double target)
{
    QTextStream(stdout) << QString("%1  median %2 ms  worst %3 ms  (target %4 ms) %5\n")
                               .arg(what, -58)
                               .arg(f.median, 7, 'f', 3)
                               .arg(f.worst, 7, 'f', 3)
                               .arg(target)
                               .arg(f.median < target ? "ok" : "SLOW");
}

void select(Setlist& s, int slot, int item)
{
    // Slots are changed through their combo boxes, as a user's pick would, rather than by calling
    // into Setlist directly.
    s.setlistMenus[slot]->setCurrentIndex(item);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qSetMessagePattern("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}");
    QLoggingCategory::setFilterRules("default.debug=false");

    QTemporaryDir dir(QDir::current().filePath("bench-setlist-XXXXXX"));  // on the build's own disk
    QSettings settings(dir.filePath("app.ini"), QSettings::IniFormat);
    settings.setValue("PRESET_DIR", dir.path());
    QComboBox presetMenu;
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << QString("Preset number %1").arg(i);
    presetMenu.addItems(names);

    QWidget page;
    Setlist setlist(&page, &settings);
    // Recalled once here so the refill below and the first slot change start from a loaded
    // setlist.
    setlist.slotRecallSetlist();

    const Figures refill = measure(10, [] {}, [&] { setlist.slotPopulateSetlistMenus(&presetMenu); });

    // Run n sets slot n % 64 to item 1 + (n * 37) % 1000, always in 1 to 1000, since item 0 is
    // what fill uses for an empty slot; for n = 1 that is slot 1 and item 38.
    int n = 0;
    const Figures change = measure(200, [] {}, [&] {
        ++n;
        select(setlist, n % 64, 1 + (n * 37) % 1000);
    });

    // Returns a prepare step for measure. The predicate is captured by copy because the lambda
    // passed in is a temporary, while setlist is captured by reference.
    auto fill = [&](const std::function<bool(int)>& filled) {
        return [&, filled] {
            for (int i = 0; i < 64; ++i)
                select(setlist, i, filled(i) ? 1 + (i * 13) % 1000 : 0);
        };
    };
    const Figures compactFull = measure(20, fill([](int) { return true; }), [&] { setlist.slotCleanUpSetlist(); });
    const Figures compactShift = measure(20, fill([](int i) { return i > 0; }), [&] { setlist.slotCleanUpSetlist(); });
    // i % 2 fills the 32 odd slots and leaves the even ones empty.
    const Figures compactHalf = measure(20, fill([](int i) { return i % 2; }), [&] { setlist.slotCleanUpSetlist(); });
    const Figures clear = measure(20, fill([](int) { return true; }), [&] { setlist.slotClearSetlist(); });
    // Each run starts from a cleared setlist, so every auto-populate fills all 64 slots from
    // empty.
    const Figures autoPopulate = measure(20, [&] { setlist.slotClearSetlist(); },
                                         [&] { setlist.slotAutoPopulateSetlist(&presetMenu); });
    const Figures recall = measure(20, [] {}, [&] { setlist.slotRecallSetlist(); });

    QTextStream(stdout) << "Setlist with a 1,000-preset menu\n";
    print("slot change (compile and atomic file rewrite)", change, 10);
    print("compaction, 64 filled slots (already compact)", compactFull, 50);
    print("compaction, 63 filled slots behind an empty slot 0", compactShift, 50);
    print("compaction, 32 filled slots in every other slot", compactHalf, 50);
    print("clear of 64 filled slots", clear, 50);
    print("auto-populate of 64 slots", autoPopulate, 50);
    print("recall of 64 slots", recall, 50);
    print("refill of the 64 slot menus (recall included)", refill, 200);
    return 0;
}
