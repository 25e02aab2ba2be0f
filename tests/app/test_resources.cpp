// The resource tree: every address the program names exists, the fonts stand in for the named families,
// the factory data hold what the program relies on, and the firmware images are framed as it sends them.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include "app/ResourceFonts.h"
#include "common/ToolTipEventFilter.h"
#include "common/ResourceBytes.h"
#include "presets/PresetMap.h"
#include "support/TestSupport.h"

namespace {

// Root of the source tree that the address scan walks, taken from the test support helper.
QString sourceRoot()
{
    return sourceDir();
}

// Reads a whole file or resource through QFile. A path that cannot be opened gives an empty array,
// so size and content checks fail rather than crash, and an unreadable cache reads as no match.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// ---- an independent reading of the device packet stream: 7-bit groups and the sign-extending CRC ----

quint16 crcStep(quint16 crc, quint8 b)
{
    // Byte step of a CRC-16 with taps at shifts 5 and 12, but the byte is widened as signed: from
    // 0x80 up, the high byte of x becomes all ones. Trace from 0xFFFF with 0x80: widened to
    // 0xFF80, x = 0x00FF ^ 0xFF80 = 0xFF7F, folding gives 0xF088, and 0xFF00 ^ 0xF088 ^ 0x1100 ^
    // 0x8000 = 0x9E88. The shifts run in int, and the final cast drops bits above 16.
    quint16 x = quint16((crc >> 8) ^ quint16(qint16(qint8(b))));
    x ^= x >> 4;
    return quint16((crc << 8) ^ x ^ (x << 5) ^ (x << 12));
}

quint16 crc16(const QByteArray& data)
{
    // Starts at 0xFFFF and feeds bytes in order, so empty data gives 0xFFFF. ASCII digits are all
    // below 0x80, so sign extension leaves "123456789" at the plain 0x29B1.
    quint16 crc = 0xFFFF;
    for (char c : data)
        crc = crcStep(crc, quint8(c));
    return crc;
}

// Unpacks whole groups of eight raw bytes; `rest` receives the raw bytes of an unfinished last group.
QByteArray unpack7(const QByteArray& raw, QByteArray* rest)
{
    QByteArray out;
    // Rounds down to a multiple of eight: 13 raw bytes give one group, which yields 7 output
    // bytes, and 5 raw bytes go to rest.
    const int whole = raw.size() / 8 * 8;
    for (int g = 0; g < whole; g += 8) {
        // The eighth byte of a group holds the top bits, with bit i going to byte i. For example,
        // 01 02 03 04 05 06 07 05 unpacks to 81 02 83 04 05 06 07.
        const quint8 top = quint8(raw.at(g + 7));
        for (int i = 0; i < 7; ++i)
            out.append(char(quint8(raw.at(g + i)) | (((top >> i) & 1) << 7)));
    }
    *rest = raw.mid(whole);
    return out;
}

quint16 be16(const QByteArray& b, int at)
{
    // Big-endian read of two bytes. The caller must keep at + 1 inside b; the firmware test
    // bounds-checks before each read.
    return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1)));
}

bool firmwareDirGiven()
{
    // A build with TAVREL_FIRMWARE_DIR embeds the real images; their payload is not ours to check.
    const QByteArray cache = readAll(qEnvironmentVariable("TAVREL_BINARY_DIR") + "/CMakeCache.txt");
    // Matches that cache variable on its own line. A value that is empty or only spaces counts as
    // not given, and so does a cache file that cannot be read, since its text is then empty.
    const QRegularExpression re(QStringLiteral("^TAVREL_FIRMWARE_DIR:PATH=(.*)$"),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(cache));
    return m.hasMatch() && !m.captured(1).trimmed().isEmpty();
}

// Counts the ToolTip events that reach the widget itself.
class ToolTipProbe : public QWidget {
public:
    using QWidget::QWidget;
    // Tool tips that got past every application-wide filter.
    int toolTips = 0;
    // Counts QEvent::User only, to show that a filter passes other events on.
    int others = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip)
            ++toolTips;
        else if (e->type() == QEvent::User)
            ++others;
        // Counting happens before the base handler, and every event is still handed on, so the
        // probe changes nothing but its counters.
        return QWidget::event(e);
    }
};

void sendToolTip(QWidget* w)
{
    // The event sits at widget point (1,1) with its matching global position. sendEvent delivers
    // it at once and runs the application event filters first, so the counters can be read
    // straight after.
    QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(w, &e);
}

// Source names allowed in every modline row.
const QStringList kSources = {"Off", "Velocity", "Velocity (Inverted)", "Pressure", "Pressure (Inverted)", "Tilt",
                              "Tilt (Inverted)", "KeyNum", "KeyNum (Inverted)", "Pedal", "Pedal (Inverted)"};
// Names allowed in a modline's table field.
const QStringList kCurves = {"Linear", "Sine", "Cosine", "Exponential", "Logarithmic", "DeadZone"};
// Factory names in library order: name i must sit under presetmap::presetKey(i). The 21 names must
// also equal the library's size.
const QStringList kFactoryNames = {"Chromatic", "Legato", "Toggle", "Hold", "Tilt Bend", "Pressure CC", "Poly AT",
                                   "Channel Pressure", "Bass", "Fifths", "Octaves", "Power Chords", "Minor 10ths",
                                   "Major 10ths", "5 Octaves", "Sus 9 Chords", "2 Voices", "MIDI CV Out",
                                   "Pressure Pedal CV Out", "Live Clip Launching", "init"};

} // namespace

// Each private slot runs once under QTEST_MAIN, and a slot ending in _data feeds table rows to the
// slot of the same name.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    // ---------------- addresses ----------------

    void addressesNamedInSourcesAndStyleSheetsExist()
    {
        // Every resource address written in the program's sources, forms and resource style sheets:
        // in a string (":/..." or ":stylesheets/..."), after url( in a style sheet, or as an element of a form.
        const QRegularExpression addr(QStringLiteral("(?:\"|url\\(|>)(:/?[A-Za-z_][A-Za-z0-9_./-]*)"));
        // Only these top folders and their subfolders are scanned, so an address named elsewhere
        // is not checked.
        const QStringList folders = {"app", "presets", "device", "editor", "setlist", "tools", "forms", "resources"};
        // The map keeps one entry per address with the first file found, and lists missing
        // addresses sorted by address.
        QMap<QString, QString> found; // address -> first file naming it
        for (const QString& folder : folders) {
            // Covers sources, forms, style sheets and HTML, so that addresses in url() and in form
            // elements are caught as well as those in quoted strings.
            QDirIterator it(sourceRoot() + "/" + folder, {"*.cpp", "*.h", "*.ui", "*.qss", "*.css", "*.html"},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QString text = QString::fromUtf8(readAll(file));
                auto matches = addr.globalMatch(text);
                while (matches.hasNext()) {
                    const QRegularExpressionMatch m = matches.next();
                    // A template ("..._v%1.%2.%3.syx") is filled at run time: the list below checks its result.
                    if (text.mid(m.capturedEnd(1), 1) == "%")
                        continue;
                    // Trailing dots and slashes are cut, so that an address ending a sentence or
                    // naming a folder matches the item itself: ":/ui/images." becomes
                    // ":/ui/images".
                    QString a = m.captured(1);
                    while (a.endsWith('.') || a.endsWith('/'))
                        a.chop(1);
                    if (a.size() > 1 && !found.contains(a))
                        found.insert(a, file);
                }
            }
        }
        // The scan itself works: it sees addresses of several kinds of file.
        QVERIFY(found.contains(":/stylesheets/appDialog_Korrin_WIN.qss"));
        // Together with the next check, this proves the scan catches an address without a leading
        // slash and an address inside a style sheet's url().
        QVERIFY(found.contains(":stylesheets/GrayButtonStyleSheet.qss"));
        QVERIFY(found.contains(":/ui/images/arrow-up.svg")); // url() inside cvCalStyleWin.qss

        QStringList missing;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            // QFileInfo::exists on a path starting with ':' asks Qt's resource system, so this
            // checks what is compiled into the program, not the source files.
            if (!QFileInfo::exists(it.key()))
                missing << it.key() + "  (" + QDir(sourceRoot()).relativeFilePath(it.value()) + ")";
        }
        // Each missing address is listed with the first file naming it, relative to the source
        // root.
        QVERIFY2(missing.isEmpty(), qPrintable("missing resources:\n" + missing.join('\n')));
    }

    void addressesTheProgramBuildsExist_data()
    {
        // Each row is one resource path, and the row's name is that path, so a failure names the
        // missing address.
        QTest::addColumn<QString>("path");
        // Addresses that the program builds at run time or that its code may not spell out in one string.
        const QStringList fixed = {
            ":/stylesheets/appDialog_Korrin_WIN.qss", ":stylesheets/GrayButtonStyleSheet.qss",
            ":/stylesheets/GrayButtonStyleSheet.qss", ":/stylesheets/RedButtonStyleSheet.qss",
            ":/stylesheets/menuBarWin.qss", ":/stylesheets/cvCalStyleWin.qss", ":/stylesheets/pedalCalStylesWin.qss",
            ":/stylesheets/fwupdate_WIN.html",
            ":/ui/ui_images/combobox_menu_arrows.svg", ":/ui/ui_images/halvor_logo_white.svg",
            ":/ui/ui_images/divider.svg", ":/ui/ui_images/add_modline_notpressed.svg",
            ":/ui/ui_images/add_modline_pressed.svg", ":/ui/ui_images/delete_modline_notpressed.svg",
            ":/ui/ui_images/delete_modline_pressed.svg", ":/ui/ui_images/key_edit_background_black.svg",
            ":/ui/ui_images/key_edit_background_white.svg", ":/ui/ui_images/key_edit_background_blue.svg",
            ":/ui/ui_images/button/button_enabled.svg", ":/ui/ui_images/button/button_enabled_pressed.svg",
            ":/ui/ui_images/button/button_disabled.svg", ":/ui/ui_images/button/button_disabled_pressed.svg",
            ":/ui/images/arrow-up.svg", ":/ui/images/arrow-up_pressed.svg", ":/ui/images/arrow-down.svg",
            ":/ui/images/arrow-down_pressed.svg", ":/ui/images/combobox_menu_arrows.svg",
            ":/presets/Tavrel.json", ":/presets/Blank.tavrelpreset", ":/presets/setlist.json",
            ":/presets/settings.json",
            QString(":/resources/firmware/Tavrel_Firmware_v%1.%2.%3.syx").arg(1).arg(0).arg(7),
            ":/resources/firmware/Tavrel99-TrojanBootloader.syx",
        };
        // These are the fixed addresses. The firmware template is filled with 1, 0 and 7, giving
        // the v1.0.7 image that the firmware test frames.
        for (const QString& p : fixed)
            QTest::newRow(qPrintable(p)) << p;
        // Taken from ResourceFonts itself, so every font the program registers is covered without
        // listing it here.
        for (const QString& p : ResourceFonts::fontResourcePaths())
            QTest::newRow(qPrintable(p)) << p;
        // Samples label numbers 1, 37 and 64 in three states, nine rows in all, rather than every
        // slot.
        for (int n : {1, 37, 64})
            for (const char* state : {"off", "on", "pressed"}) {
                const QString p = QString(":/ui/ui_images/setlistlabels/%1_setlist_%2.svg").arg(n).arg(state);
                QTest::newRow(qPrintable(p)) << p;
            }
    }
    void addressesTheProgramBuildsExist()
    {
        QFETCH(QString, path);
        QFile f(path);
        // The file must open and be non-empty, because an empty resource would still exist.
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(f.size() > 0);
    }

    void everyImageIsAValidSvg()
    {
        int checked = 0;
        // Walks every SVG under ":/ui", subfolders included.
        QDirIterator it(":/ui", {"*.svg"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QSvgRenderer r(path);
            QVERIFY2(r.isValid(), qPrintable(path));
            // A file that parses must also report a non-empty natural size.
            QVERIFY2(!r.defaultSize().isEmpty(), qPrintable(path));
            ++checked;
        }
        // Guards against passing with no images at all, if the ":/ui" tree were absent.
        QVERIFY(checked > 0);
    }

    void styleSheetResourcesHoldTheirRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("fragments");
        // Fragments are literal substrings, so spacing counts: this sheet writes
        // "rgba(35,31,32,255)", while the gray one writes "rgba(150, 150, 150, 255)".
        QTest::newRow("dialog") << ":/stylesheets/appDialog_Korrin_WIN.qss"
                                << QStringList{"rgba(35,31,32,255)", "4px solid white", "font: 14px \"Corbel\"",
                                               "2px solid rgba(0,174,239,255)", "QPushButton:pressed"};
        QTest::newRow("gray") << ":stylesheets/GrayButtonStyleSheet.qss"
                              << QStringList{"\"Arial\"", "10px", "rgba(150, 150, 150, 255)", "rgba(67, 67, 67, 255)",
                                             "outset", "QPushButton:focus", "outline: none"};
        QTest::newRow("red") << ":/stylesheets/RedButtonStyleSheet.qss"
                             << QStringList{"\"Arial\"", "rgba(162, 0, 0, 255)", "rgba(90, 0, 0, 255)",
                                            "rgba(122, 0, 0, 255)", "outline: none"};
        QTest::newRow("menu bar") << ":/stylesheets/menuBarWin.qss"
                                  << QStringList{"rgba(60,60,60,255)", "\"Source Code Pro\"", "#a8a8a8", "#888888"};
        QTest::newRow("update text") << ":/stylesheets/fwupdate_WIN.html"
                                     << QStringList{"Droid Sans Mono", "DO NOT disconnect your device during the update!",
                                                    "Clicking OK will begin the update process.", "underline"};
    }
    void styleSheetResourcesHoldTheirRules()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, fragments);
        bool ok = false;
        // resourceText must report success and give the same text as a QFile read decoded as
        // UTF-8.
        const QString text = resourceText(path, &ok);
        QVERIFY2(ok, qPrintable(path));
        QCOMPARE(text, QString::fromUtf8(readAll(path)));
        for (const QString& f : fragments)
            QVERIFY2(text.contains(f), qPrintable(path + ": " + f));
        // Braces balance: a style sheet with a lost brace silently drops the rules after it.
        QCOMPARE(text.count('{'), text.count('}'));
    }

    void updateTextHasFiveParagraphs()
    {
        QTextDocument doc;
        // The HTML is laid out as Qt's rich text would show it, and each block counts as one
        // paragraph.
        doc.setHtml(resourceText(":/stylesheets/fwupdate_WIN.html"));
        QStringList paragraphs;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            paragraphs << b.text();
        // Five texts, each followed by an empty paragraph except the last.
        QCOMPARE(paragraphs.size(), 9);
        // Odd indices 1, 3, 5 and 7 are the empty separators, and the texts sit at 0, 2, 4, 6 and
        // 8.
        for (int i = 1; i < 9; i += 2)
            QVERIFY(paragraphs.at(i).isEmpty());
        // Index 4 is the third of the five texts.
        QCOMPARE(paragraphs.at(4), QString("DO NOT disconnect your device during the update!"));
        QVERIFY(paragraphs.at(8).startsWith("Clicking Cancel will abort the process."));
    }

    // ---------------- fonts ----------------

    void fontsRegisterAndStandInForTheNamedFamilies()
    {
        // Maps each font resource path to the Qt font id it got, with one entry per path.
        const QMap<QString, int> ids = ResourceFonts::registerResourceFonts();
        QCOMPARE(ids.size(), ResourceFonts::fontResourcePaths().size());
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            // A negative id is how Qt's font database reports a file it could not load.
            QVERIFY2(it.value() >= 0, qPrintable(it.key()));
            QVERIFY2(!QFontDatabase::applicationFontFamilies(it.value()).isEmpty(), qPrintable(it.key()));
        }
        // A second registration (a second main window) reuses the fonts.
        QCOMPARE(ResourceFonts::registerResourceFonts(), ids);

        ResourceFonts::installFamilySubstitutions(ids);
        // Drops a trailing bracketed suffix, so "Name [Maker]" becomes "Name" before it is
        // compared.
        const auto bare = [](QString family) { return family.remove(QRegularExpression(" \\[.*\\]$")); };
        const QString fallback = bare(QFontInfo(QFont("No Such Family Anywhere")).family());
        for (const ResourceFonts::FamilyStandIn& s : ResourceFonts::familyStandIns()) {
            // The accepted faces are the families of the bundled file first, then the listed
            // system families. Resolving to the named family itself also passes.
            QStringList expected = s.systemFamilies;
            if (!s.resource.isEmpty())
                expected = QFontDatabase::applicationFontFamilies(ids.value(s.resource)) + expected;
            // Each name is tried as written and in lower case, and both must reach an accepted
            // face.
            for (const QString& written : {s.family, s.family.toLower()}) {
                const QString resolved = bare(QFontInfo(QFont(written)).family());
                QVERIFY2(resolved.compare(s.family, Qt::CaseInsensitive) == 0
                             || expected.contains(resolved, Qt::CaseInsensitive),
                         qPrintable(written + " -> " + resolved + ", expected one of " + expected.join(", ")));
            }
        }
        // The stand-in for Futura is not what any unknown family would get.
        QVERIFY(bare(QFontInfo(QFont("Futura-Normal")).family()) != fallback);
        // Corbel must also avoid the fallback face.
        QVERIFY(bare(QFontInfo(QFont("Corbel")).family()) != fallback);

        // A style sheet keeps its text as written and gets the stand-in.
        QLabel label("Tavrel");
        // The font shorthand in a style sheet must reach the first family registered from the
        // Corbel file. ensurePolished applies the sheet now, so the font can be read at once.
        label.setStyleSheet("QLabel { font: 14px \"Corbel\"; }");
        label.ensurePolished();
        QCOMPARE(bare(QFontInfo(label.font()).family()),
                 QFontDatabase::applicationFontFamilies(ids.value(":/fonts/corbel/corbel.ttf")).value(0));
        // The bold Futura file gives the Futura stand-in its bold face.
        QFont boldFutura("Futura");
        boldFutura.setBold(true);
        QVERIFY(QFontInfo(boldFutura).bold());
    }

    void fontsAndDeviceImagesAreReadInPlaceFromTheProgram()
    {
        // The fonts and the device images are stored uncompressed and taken from the program's own bytes:
        // no copy of a whole font file is made at start-up or when one of its faces is loaded, nor of the
        // images before they are sent.
        QStringList inPlace = ResourceFonts::fontResourcePaths();
        // The firmware name here must be the same filled template as in the address list.
        inPlace << QString(":/resources/firmware/Tavrel_Firmware_v%1.%2.%3.syx").arg(1).arg(0).arg(7)
                << ":/resources/firmware/Tavrel99-TrojanBootloader.syx";
        for (const QString& path : inPlace) {
            const QResource resource(path);
            // Only uncompressed resources can be handed out without a copy, so compression here
            // would break the pointer check below.
            QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
            bool ok = false;
            const QByteArray bytes = resourceBytes(path, &ok);
            QVERIFY2(ok, qPrintable(path));
            // The same address as QResource::data proves that resourceBytes wraps the program's
            // own bytes. The equality check then confirms the contents.
            QVERIFY2(bytes.constData() == reinterpret_cast<const char*>(resource.data()), qPrintable(path));
            QCOMPARE(bytes, readAll(path));
        }
        // A compressed resource and a plain file come whole, as QFile reads them; a missing one not at all.
        QTemporaryDir dir;
        // A real file outside the resource tree; writing "plain text" must report 10 bytes.
        QFile plain(dir.filePath("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("plain text") == 10);
        plain.close();
        // Confirms Tavrel.json really is compressed, so the loop exercises the copying path and
        // not just the in-place one.
        QVERIFY(QResource(":/presets/Tavrel.json").compressionAlgorithm() != QResource::NoCompression);
        for (const QString& path : {QString(":/presets/Tavrel.json"), plain.fileName()}) {
            bool ok = false;
            const QByteArray bytes = resourceBytes(path, &ok);
            QVERIFY2(ok && !bytes.isEmpty(), qPrintable(path));
            QCOMPARE(bytes, readAll(path));
        }
        for (const QString& path : {QString(":/fonts/none.ttf"), dir.filePath("none.ttf")}) {
            // ok starts true so the test sees each function clear it. Both functions must give
            // empty output and false, for a missing resource and for a missing file.
            bool ok = true;
            QVERIFY2(resourceBytes(path, &ok).isEmpty() && !ok, qPrintable(path));
            ok = true;
            QVERIFY2(resourceText(path, &ok).isEmpty() && !ok, qPrintable(path));
        }
    }

    // ---------------- tool-tip switch ----------------

    void toolTipSwitchReachesWidgetsCreatedLater()
    {
        // late outlives the block and the filter. The QPointer would become null if the widget
        // were destroyed.
        QPointer<ToolTipProbe> late;
        {
            ToolTipEventFilter filter;
            filter.installApplicationWide();
            // A second install must leave a single working filter in place.
            filter.installApplicationWide(); // idempotent

            // A window made after the filter was installed, with no parent: like the second-stage tabs
            // and the in-window dialogs.
            late = new ToolTipProbe;
            // parentWindow and its child die at the end of the block, and late, with no parent,
            // survives it.
            QWidget parentWindow;
            auto* child = new ToolTipProbe(&parentWindow);

            // The flag is read on each event, so flipping it needs no reinstall.
            filter.tooltipsEnabled = false;
            sendToolTip(late);
            sendToolTip(child);
            QCOMPARE(late->toolTips, 0);
            QCOMPARE(child->toolTips, 0);

            // Other events pass while tool tips are off.
            QEvent user(QEvent::User);
            QApplication::sendEvent(late, &user);
            QCOMPARE(late->others, 1);

            filter.tooltipsEnabled = true; // takes effect at once
            sendToolTip(late);
            sendToolTip(child);
            QCOMPARE(late->toolTips, 1);
            QCOMPARE(child->toolTips, 1);

            // Switched off before the filter is destroyed, so the later count of 2 can come only
            // from the filter having removed itself.
            filter.tooltipsEnabled = false;
        }
        // The filter removed itself when it went: nothing swallows tool tips any more.
        sendToolTip(late);
        // One tool tip arrived while they were enabled and one after the filter went.
        QCOMPARE(late->toolTips, 2);
        // late has no parent, so it must be deleted by hand.
        delete late;
    }

    // ---------------- factory data ----------------

    void factoryFilesAreInTheProgramsOwnJsonLayout_data()
    {
        QTest::addColumn<QString>("path");
        // One row for each of the four factory data files.
        for (const char* f : {"Tavrel.json", "Blank.tavrelpreset", "setlist.json", "settings.json"})
            QTest::newRow(f) << QString(":/presets/") + f;
    }
    void factoryFilesAreInTheProgramsOwnJsonLayout()
    {
        QFETCH(QString, path);
        // Every file must be at least 100 bytes.
        const QByteArray bytes = readAll(path);
        // The first-run check treats a data file under 100 bytes as damaged.
        QVERIFY(bytes.size() >= 100);
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        QVERIFY2(err.error == QJsonParseError::NoError, qPrintable(err.errorString()));
        // The byte comparison after this holds only for keys in sorted order, 4-space indentation
        // and LF endings. The regex after it catches values such as ": 3.86" or ": 1e3" in any
        // file but settings.
        QVERIFY(doc.isObject());
        // Byte for byte what the program writes (indented, sorted keys, LF), so a rewrite changes nothing.
        QCOMPARE(doc.toJson(QJsonDocument::Indented), bytes);
        // Factory data hold integers and texts only (the settings' sensitivity excepted).
        if (!path.endsWith("settings.json"))
            QVERIFY(!QRegularExpression(": -?\\d+[.eE]").match(QString::fromUtf8(bytes)).hasMatch());
    }

    void factoryPresetsHoldEveryKeyAndFollowTheEditorsRules()
    {
        // A parse failure would give an empty object, and the size check would then fail.
        const QJsonObject library = QJsonDocument::fromJson(readAll(":/presets/Tavrel.json")).object();
        QCOMPARE(library.size(), kFactoryNames.size());
        const QVariantMap defaults = presetmap::defaultPreset();
        // Every factory preset must hold all 149 default keys; the blank preset has 145.
        QCOMPARE(defaults.size(), 149);

        // Allowed display characters are empty, '-', '_' and each single character of the string;
        // splitting on "" with SkipEmptyParts gives one-character strings.
        const QStringList displayTexts = QStringList{"", "-", "_"}
                                         + QString("0123456789ABCDEFGHIJLNOPQRSTUYZ").split("", Qt::SkipEmptyParts);
        // Text fields whose value must be one of a fixed set of choices.
        const QMap<QString, QStringList> textValues = {
            {"settings_key_safety_mode", {"Mono", "Poly"}},
            {"settings_note_mode", {"Normal", "Legato", "Toggle", "Hold"}},
            {"settings_cv1_local", {"Default (Gate)", "Gate", "Pitch", "Velocity", "Pressure", "Tilt",
                                    "Expression Pedal", "Disabled"}},
            {"settings_cv2_local", {"Default (Pitch)", "Gate", "Pitch", "Velocity", "Pressure", "Tilt",
                                    "Expression Pedal", "Disabled"}},
            {"settings_cv1_usb", {"Gate", "Pitch", "Velocity", "Bend / Mod"}},
            {"settings_cv2_usb", {"Gate", "Pitch", "Velocity", "Bend / Mod"}},
            {"settings_cv1_usb_ch", {"Ch 1", "Ch 2"}},
            {"settings_cv2_usb_ch", {"Ch 1", "Ch 2"}},
        };

        // Counts presets that also carry the older settings_cv1 and settings_cv2 keys; exactly
        // three must.
        int withOldCvKeys = 0;
        // Counts presets whose first row is switched off; exactly three must be.
        int rowOneOff = 0;
        for (int i = 0; i < kFactoryNames.size(); ++i) {
            const QString key = presetmap::presetKey(i);
            QVERIFY2(library.contains(key), qPrintable(key));
            // toVariantMap turns JSON numbers into doubles and texts into QString, so the kind
            // check below tells only text from number.
            const QVariantMap p = library.value(key).toObject().toVariantMap();
            const QString where = key + " " + p.value("preset_name").toString() + ": ";
            QCOMPARE(p.value("preset_name").toString(), kFactoryNames.at(i));

            for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
                QVERIFY2(p.contains(it.key()), qPrintable(where + "lacks " + it.key()));
                // Same kind of value as the default: text or number.
                QCOMPARE(p.value(it.key()).typeId() == QMetaType::QString,
                         it.value().typeId() == QMetaType::QString);
            }
            QStringList extra;
            for (auto it = p.cbegin(); it != p.cend(); ++it)
                if (!defaults.contains(it.key()))
                    extra << it.key();
            if (!extra.isEmpty()) {
                // QVariantMap iterates in key order, so the only extra keys allowed appear as cv1
                // then cv2.
                QCOMPARE(extra, (QStringList{"settings_cv1", "settings_cv2"}));
                ++withOldCvKeys;
            }

            // Each of the four display positions must hold an allowed character.
            for (int d = 1; d <= 4; ++d)
                QVERIFY2(displayTexts.contains(p.value(QString("preset_displayname_%1").arg(d)).toString()),
                         qPrintable(where + "display character"));
            for (auto it = textValues.cbegin(); it != textValues.cend(); ++it)
                QVERIFY2(it.value().contains(p.value(it.key()).toString()), qPrintable(where + it.key()));

            // Voice A's channel must be 1 to 16, and voice B's is 0 in every factory preset.
            QVERIFY(p.value("voice_a_channel").toInt() >= 1 && p.value("voice_a_channel").toInt() <= 16);
            // The factory presets play voice A only, and voice B's switch agrees with it.
            QCOMPARE(p.value("voice_b_channel").toInt(), 0);
            for (const char* v : {"voice_a", "voice_b"})
                for (const char* f : {"_bank", "_bank_msb", "_programchange"}) {
                    const int x = p.value(QString(v) + f).toInt();
                    // Bank, bank MSB and program change must lie in -1 to 127 for both voices.
                    QVERIFY(x >= -1 && x <= 127);
                }

            const QString dest1 = p.value("modline1_destination").toString();
            // Row 1's destination may only be Note or Off, and its source must be Velocity or its
            // inverse.
            QVERIFY2(dest1 == "Note" || dest1 == "Off", qPrintable(where + dest1));
            rowOneOff += dest1 == "Off";
            QVERIFY((QStringList{"Velocity", "Velocity (Inverted)"}.contains(p.value("modline1_source_a").toString())));
            QMap<QString, int> destCount;
            // All six rows share the source, curve and range rules: source_b is Off, and 0 <= min
            // <= max <= 127. Row 1 skips the destination rules below.
            for (int row = 1; row <= 6; ++row) {
                // Builds each field's key for the current row through presetmap::modlineKey.
                const auto f = [&](const char* field) { return p.value(presetmap::modlineKey(row, field)); };
                QVERIFY(kSources.contains(f("source_a").toString()));
                QCOMPARE(f("source_b").toString(), QString("Off"));
                QVERIFY(kCurves.contains(f("table").toString()));
                QVERIFY(f("min").toInt() >= 0 && f("min").toInt() <= f("max").toInt() && f("max").toInt() <= 127);
                if (row == 1)
                    continue;
                const QString dest = f("destination").toString();
                QVERIFY2((QStringList{"Off", "Bend", "CC", "Channel Pressure", "Poly Aftertouch"}.contains(dest)),
                         qPrintable(where + dest));
                // A row with a destination must have a source, and an Off row must have an Off
                // source.
                if (dest == "Off")
                    QCOMPARE(f("source_a").toString(), QString("Off")); // else the recall would store and dirty it
                else
                    QVERIFY2(f("source_a").toString() != "Off", qPrintable(where + "row without a source"));
                if (dest == "CC")
                    QVERIFY(f("cc_number").toInt() >= 0 && f("cc_number").toInt() <= 127);
                ++destCount[dest];
            }
            // Per-preset caps: at most one each of Bend, Channel Pressure and Poly Aftertouch, and
            // two CC rows, so a third CC row fails.
            QVERIFY(destCount.value("Bend") <= 1 && destCount.value("Channel Pressure") <= 1
                    && destCount.value("Poly Aftertouch") <= 1 && destCount.value("CC") <= 2);

            bool anyNote = false;
            // 13 keys by 5 notes gives 65 entries, each in -1 to 127. At least one must be 0 or
            // more, or the preset plays nothing.
            for (int k = 1; k <= 13; ++k)
                for (int m = 1; m <= 5; ++m) {
                    const int n = p.value(presetmap::noteKey(k, m)).toInt();
                    QVERIFY(n >= -1 && n <= 127);
                    anyNote |= n >= 0;
                }
            QVERIFY2(anyNote, qPrintable(where + "plays nothing"));
        }
        // Exactly three factory presets carry the older keys, which matches the single extra-key
        // pair allowed above.
        QCOMPARE(withOldCvKeys, 3);
        QCOMPARE(rowOneOff, 3);
    }

    void factorySetlistNamesTheFactoryPresets()
    {
        const QByteArray bytes = readAll(":/presets/setlist.json");
        // The exact byte count plus the CR check pin the file to LF line endings and one fixed
        // layout.
        QCOMPARE(bytes.size(), 1393);
        QVERIFY(!bytes.contains('\r'));
        const QJsonObject setlist = QJsonDocument::fromJson(bytes).object();
        // Keys run "0" to "63", one per setlist slot.
        QCOMPARE(setlist.size(), 64);
        const QJsonObject library = QJsonDocument::fromJson(readAll(":/presets/Tavrel.json")).object();
        for (int slot = 0; slot < 64; ++slot) {
            const QString value = setlist.value(QString::number(slot)).toString();
            // The first library.size() slots, 21 here, name the factory presets in order, and
            // every later slot holds "[EMPTY]".
            if (slot < library.size())
                QCOMPARE(value, library.value(presetmap::presetKey(slot)).toObject().value("preset_name").toString());
            else
                QCOMPARE(value, QString("[EMPTY]"));
        }
    }

    void factorySettingsHoldTheSixEntries()
    {
        const QJsonObject file = QJsonDocument::fromJson(readAll(":/presets/settings.json")).object();
        // The file holds exactly one top-level key.
        QCOMPARE(file.keys(), QStringList{"Global"});
        const QJsonObject global = file.value("Global").toObject();
        // QJsonObject equality compares every key and value, so an added, missing or changed entry
        // fails. 3.86 is the one non-integer the layout test allows.
        const QJsonObject expected{{"backlightBrightness", 15}, {"globalSensitivity", 3.86}, {"midiVolume", 0},
                                   {"progchgRXchannel", 9},      {"selectSensitivity", 10}, {"velocityOverride", 0}};
        QCOMPARE(global, expected);
    }

    void blankPresetIsTheOlderKeySet()
    {
        const QJsonDocument doc = QJsonDocument::fromJson(readAll(":/presets/Blank.tavrelpreset"));
        QVERIFY(doc.isObject());
        const QVariantMap blank = doc.object().toVariantMap();
        // 145 = 149 default keys − 6 CV keys + settings_cv1 + settings_cv2. With the missing list
        // equal to cvKeys, no other key fits.
        QCOMPARE(blank.size(), 145);
        // Every value must be a single value, so the file stays one flat object.
        for (auto it = blank.cbegin(); it != blank.cend(); ++it)
            QVERIFY2(it.value().typeId() != QMetaType::QVariantMap && it.value().typeId() != QMetaType::QVariantList,
                     qPrintable(it.key())); // one flat object
        const QStringList cvKeys = {"settings_cv1_local", "settings_cv1_usb", "settings_cv1_usb_ch",
                                    "settings_cv2_local", "settings_cv2_usb", "settings_cv2_usb_ch"};
        QStringList missing;
        for (const QString& k : presetmap::defaultPreset().keys())
            if (!blank.contains(k))
                missing << k;
        QCOMPARE(missing, cvKeys);
        QVERIFY(blank.contains("settings_cv1") && blank.contains("settings_cv2"));
        // "Single Key" is not among the Mono and Poly choices the factory presets allow.
        QCOMPARE(blank.value("settings_key_safety_mode").toString(), QString("Single Key"));
        // A cleared preset plays nothing until notes are entered.
        for (int k = 1; k <= 13; ++k)
            for (int m = 1; m <= 5; ++m)
                QCOMPARE(blank.value(presetmap::noteKey(k, m)).toInt(), -1);
    }

    // ---------------- firmware images ----------------

    void firmwareImagesAreFramedAsTheProgramSendsThem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        // The head is six bytes.
        QTest::addColumn<QByteArray>("head"); // F0, manufacturer, 7A, 14
        QTest::addColumn<int>("start");       // index of the 01 start marker
        QTest::addColumn<QByteArray>("marker");
        // With start 33, bytes 6 to 32, 27 in all, must be zero.
        QTest::newRow("firmware") << ":/resources/firmware/Tavrel_Firmware_v1.0.7.syx" << 83339
                                  << QByteArray::fromHex("F0003C117A14") << 33
                                  << QByteArray("STAND-IN FIRMWARE, NOT FOR A DEVICE");
        QTest::newRow("bootloader installer") << ":/resources/firmware/Tavrel99-TrojanBootloader.syx" << 79193
                                              << QByteArray::fromHex("F0003C0B7A14") << 57
                                              << QByteArray("STAND-IN BOOTLOADER INSTALLER, NOT FOR A DEVICE");
    }
    void firmwareImagesAreFramedAsTheProgramSendsThem()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        QFETCH(QByteArray, head);
        QFETCH(int, start);
        QFETCH(QByteArray, marker);

        // The test's own CRC agrees with the device packet's worked values.
        QCOMPARE(crc16(QByteArray(1, char(0x80))), quint16(0x9E88));
        QCOMPARE(crc16("123456789"), quint16(0x29B1));

        const QByteArray image = readAll(path);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.left(6), head);
        // Every byte between the head and the 01 marker must be zero.
        QCOMPARE(image.mid(6, start - 6), QByteArray(start - 6, '\0'));
        QCOMPARE(quint8(image.at(start)), quint8(0x01));
        // The image must end in F7.
        QCOMPARE(quint8(image.at(size - 1)), quint8(0xF7));
        // One SysEx message: no status byte between F0 and F7.
        for (int i = 1; i < size - 1; ++i)
            QVERIFY2(quint8(image.at(i)) < 0x80, qPrintable(QString("byte %1").arg(i)));

        // Framing is checked for every image, and only the payload checks below are skipped.
        if (firmwareDirGiven())
            QSKIP("real device images embedded: their payload is the maker's");

        QByteArray rest;
        // The packed payload lies between the 01 marker and the final F7. Firmware: 83339 − 33 − 2
        // = 83304 bytes, exactly 10413 groups, giving 72891 stream bytes. Bootloader: 79193 − 57 −
        // 2 = 79134 bytes, 9891 groups with 6 bytes left over, which must be zeros.
        const QByteArray stream = unpack7(image.mid(start + 1, size - start - 2), &rest);
        QVERIFY(rest.count('\0') == rest.size()); // an unfinished last group holds padding only
        QVERIFY(stream.size() >= 6);
        // Stream bytes 2–3 give the first block's length plus 4, and bytes 4–5 are the CRC of
        // bytes 0–3.
        QCOMPARE(be16(stream, 4), crc16(stream.left(4)));
        int at = 6;
        // Example: a header field of 0x0104 gives a first block of 256 bytes at 6–261, its next
        // field at 262–263, its CRC at 264–265, and the following block at 266.
        int length = be16(stream, 2) - 4;
        int blocks = 0;
        bool marked = true;
        while (length >= 0) {
            // Bounds are checked before any read, so a bad length fails the test instead of
            // reading past the stream.
            QVERIFY2(at + length + 4 <= stream.size(), qPrintable(QString("block %1 overruns").arg(blocks)));
            const QByteArray block = stream.mid(at, length);
            const quint16 next = be16(stream, at + length);
            // Each CRC covers the block together with its next field.
            QCOMPARE(be16(stream, at + length + 2), crc16(stream.mid(at, length + 2)));
            marked &= block.startsWith(marker);
            ++blocks;
            at += length + 4;
            // A next field of 0 ends the chain; any other value gives the following block's length
            // plus 4.
            length = next == 0 ? -1 : next - 4;
        }
        // Any bytes left after the last block fail the test.
        QCOMPARE(at, stream.size()); // the blocks fill the packed stream exactly
        QVERIFY(blocks > 1);
        QVERIFY2(marked, "every block carries the stand-in marker");
    }
};

// QTEST_MAIN builds a QApplication, which the widget, font and style-sheet tests need.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
