// The program's combo boxes draw a text that their field would cut off smaller, and only such a text: every
// other text is drawn as Qt draws it. Qt's own combo boxes are not the program's: the path box of Qt's file
// dialog (the widget dialog Qt shows where no platform theme is installed, as for the first-run folder
// chooser, Import and Export) keeps Qt's own look, with its long path elided in the middle.
#include "MainWindowFixture.h"

#include "app/ResourceFonts.h"
#include "common/ComboTextFit.h"
#include "common/DeferredComboBox.h"
#include "presets/ImportExportHandler.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// A folder whose path is far longer than the file dialog's path box, under the test's own home.
QString longFolder()
{
    const QString path = QDir::homePath()
                         + "/a-folder-with-a-rather-long-name-for-the-path-box"
                           "/and-another-folder-with-a-long-name-inside-it/and-a-third-level-of-long-names";
    QDir().mkpath(path);
    return path;
}

// The main window's style sheet as its form gives it, read from the form itself.
QString mainWindowSheet()
{
    QFile form(qEnvironmentVariable("TAVREL_SOURCE_DIR") + "/forms/mainwindow.ui");
    if (!form.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&form);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("property")
            && xml.attributes().value("name") == QLatin1String("styleSheet"))
            return xml.readNextStartElement() ? xml.readElementText() : QString();
    }
    return {};
}

// Qt's own file dialog at `folder`, a child of `parent` as the program's file choosers are; its path box's
// look once the dialog has settled (the file system model fills in after the dialog shows).
QImage pathBoxLook(QWidget* parent, const QString& folder, bool* isProgramBox)
{
    QFileDialog dialog(parent, "Import Preset", folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(520, 380);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {};
    auto* box = dialog.findChild<QComboBox*>("lookInCombo");
    if (!box)
        return {};
    *isProgramBox = qobject_cast<DeferredComboBox*>(box) != nullptr;
    QImage last;
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(30);
        const QImage now = box->grab().toImage();
        if (now == last)
            return now;
        last = now;
    }
    return {};
}

// A plain QComboBox beside `box` with its place, style sheet, items and current item: what Qt draws for the
// same text in the same place.
QImage plainLook(DeferredComboBox* box)
{
    QComboBox plain(box->parentWidget());
    plain.setStyleSheet(box->styleSheet());
    plain.setGeometry(box->geometry());
    for (int i = 0; i < box->count(); ++i)
        plain.addItem(box->itemText(i));
    plain.setCurrentIndex(box->currentIndex());
    plain.setEnabled(box->isEnabled());
    plain.show();
    return plain.grab().toImage();
}

bool isShown(const QWidget* w)
{
    return !(w->isHidden() && w->parentWidget() && !qobject_cast<QStackedWidget*>(w->parentWidget()));
}

} // namespace

// The window is built without any MIDI system.
const bool kNoMidi = qputenv("TAVREL_MIDI_BACKEND", "none");

class TestComboTextFit : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;
    QString folder;
    QString sheet;
    // The path box of Qt's file dialog before the program has started: on its own, and under the program's
    // style sheet (with the program's fonts, which that sheet names).
    QImage qtLookAlone;
    QImage qtLookInWindow;
    std::unique_ptr<QWidget> sheetHost;

private slots:
    void initTestCase()
    {
        folder = longFolder();
        sheet = mainWindowSheet();
        QVERIFY(sheet.contains("QComboBox"));
        ResourceFonts::installFamilySubstitutions(ResourceFonts::registerResourceFonts());
        bool programBox = true;
        qtLookAlone = pathBoxLook(nullptr, folder, &programBox);
        QVERIFY(!qtLookAlone.isNull());
        QVERIFY(!programBox);
        sheetHost = std::make_unique<QWidget>();
        sheetHost->setStyleSheet(sheet);
        qtLookInWindow = pathBoxLook(sheetHost.get(), folder, &programBox);
        QVERIFY(!qtLookInWindow.isNull());
        QVERIFY(!programBox);

        window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(window->styleSheet(), sheet);
    }
    void cleanupTestCase()
    {
        window.reset();
        sheetHost.reset();
    }

    // Qt's file dialog, on its own (as a chooser without parent) and as the program opens it for Import and
    // Export (a child of the main window, under its style sheet): its path box is Qt's own and looks exactly
    // as it did before the program started.
    void fileDialogPathBoxIsQtsOwn()
    {
        bool programBox = true;
        const QImage alone = pathBoxLook(nullptr, folder, &programBox);
        QVERIFY(!programBox);
        QVERIFY(alone == qtLookAlone);

        QVERIFY(window->importExport && window->importExport->styleSheet().isEmpty());
        const QImage inWindow = pathBoxLook(window->importExport, folder, &programBox);
        QVERIFY(!programBox);
        QVERIFY(inWindow == qtLookInWindow);
    }

    // A display-name character is never cut off: each is drawn in the box's own font, as Qt draws it.
    void displayNameBoxesDrawInTheirOwnFont()
    {
        int checked = 0;
        for (int k = 1; k <= 4; ++k) {
            auto* box = window->findChild<DeferredComboBox*>(QString("preset_displayname_%1").arg(k));
            QVERIFY(box);
            QCOMPARE(box->font().pixelSize(), 12);
            box->clearFocus();
            const QSignalBlocker quiet(box);
            const int before = box->currentIndex();
            for (int i = 0; i < box->count(); ++i) {
                box->setCurrentIndex(i);
                QVERIFY2(box->labelFont(box->itemText(i)) == box->font(), qPrintable(box->itemText(i)));
                QVERIFY2(box->grab().toImage() == plainLook(box), qPrintable(box->itemText(i)));
                ++checked;
            }
            box->setCurrentIndex(before);
        }
        QCOMPARE(checked, 4 * 34);
    }

    // The MIDI tab's boxes: a text that the box would cut off is drawn smaller, every other text as Qt draws it.
    void midiTabBoxesFitOnlyWhatWouldBeCut()
    {
        int fitted = 0;
        int plain = 0;
        for (DeferredComboBox* box : window->midiParametersPage->findChildren<DeferredComboBox*>()) {
            if (!isShown(box) || box->isEditable())
                continue;
            box->clearFocus();
            const QSignalBlocker quiet(box);
            const int before = box->currentIndex();
            for (int i = 0; i < box->count(); ++i) {
                box->setCurrentIndex(i);
                const QString text = box->itemText(i);
                const QString what = box->objectName() + ": " + text;
                const bool cut = ComboTextFit::isCut(box, box->styleOption(), text);
                const QFont font = box->labelFont(text);
                if (cut) {
                    QVERIFY2(font.pointSizeF() <= box->font().pointSizeF() && font != box->font(), qPrintable(what));
                    QVERIFY2(box->grab().toImage() != plainLook(box), qPrintable(what));
                    ++fitted;
                } else {
                    QVERIFY2(font == box->font(), qPrintable(what));
                    QVERIFY2(box->grab().toImage() == plainLook(box), qPrintable(what));
                    ++plain;
                }
            }
            box->setCurrentIndex(before);
        }
        QVERIFY(fitted > 0);
        QVERIFY(plain > 0);
    }

    // The long texts of the MIDI tab keep the sizes and spacings they are drawn in.
    void midiTabLongTextsKeepTheirFittedSize_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("spacing");
        QTest::newRow("CV1 local, default") << "settings_cv1_local" << "Default (Gate)" << 9.25 << 90;
        QTest::newRow("CV1 local, pedal") << "settings_cv1_local" << "Expression Pedal" << 7.0 << 95;
        QTest::newRow("CV2 local, default") << "settings_cv2_local" << "Default (Pitch)" << 8.5 << 95;
        QTest::newRow("CV1 USB, bend") << "settings_cv1_usb" << "Bend / Mod" << 7.0 << 90;
        QTest::newRow("CV1 channel") << "settings_cv1_usb_ch" << "Ch 1" << 7.75 << 95;
        QTest::newRow("curve") << "table" << "Exponential" << 9.0 << 90;
        QTest::newRow("source") << "source_a" << "Velocity (Inverted)" << 7.75 << 95;
    }
    void midiTabLongTextsKeepTheirFittedSize()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(qreal, points);
        QFETCH(int, spacing);
        auto* combo = window->midiParametersPage->findChild<DeferredComboBox*>(box);
        QVERIFY(combo);
        const QFont font = combo->labelFont(text);
        QCOMPARE(font.pointSizeF(), points);
        QCOMPARE(font.letterSpacingType(), QFont::PercentageSpacing);
        QCOMPARE(qRound(font.letterSpacing()), spacing);
    }

    // What the functions give for a text that fits and one that does not, on a box of its own.
    void fittedFontOfAPlainBox()
    {
        QWidget host;
        host.setStyleSheet("QComboBox { font: 10pt \"DejaVu Sans\"; padding: 1px 3px 1px 4px; border: 2px solid white; }");
        auto* box = new DeferredComboBox(&host);
        box->setGeometry(0, 0, 80, 24);
        box->addItems({"Short", "A text far too long for this box"});
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QStyleOptionComboBox option = box->styleOption();
        QCOMPARE(ComboTextFit::textWidth(box, option), ComboTextFit::labelWidth(box, option) - 2);
        QVERIFY(!ComboTextFit::isCut(box, option, "Short"));
        QVERIFY(!ComboTextFit::isCut(box, option, QString()));
        QCOMPARE(ComboTextFit::fittedFont(box, option, "Short"), box->font());
        const QFont small = ComboTextFit::fittedFont(box, option, "A text far too long for this box");
        QCOMPARE(small.pointSizeF(), ComboTextFit::kSmallestPointSize);
        QCOMPARE(small.family(), box->font().family());
    }
};

QTEST_MAIN(TestComboTextFit)
#include "test_combo_text_fit.moc"
