// The MIDI tab on its own, before any preset reached it: the rows' own wiring, edits made before the
// first recall, and row counts outside 2 to 6.
#include <QComboBox>
#include <QtTest>

#include "editor/MidiTab.h"
#include "editor/Modlines.h"
#include "ui_midiTabForm.h"
#include "ui_modlineForm.h"

// Drives a MidiTab on a bare page that is never shown and has no preset recalled. It checks the
// rows' own wiring, the limits on the row count and where the rows sit.
class TestMidiTabUnwired : public QObject {
    Q_OBJECT

private slots:
    void destinationChangeBeforeAnyRecall()
    {
        QWidget page;
        MidiTab tab(&page);
        // The rows are wired before the lambdas connect. This shows that an edit made before any
        // recall already reaches both the stores and the destination list.
        tab.slotConnectElements();
        QStringList stores;
        for (Modlines* row : tab.modlines)
            connect(row, &Modlines::signalStoreValue, this,
                    [&](const QString& name, const QVariant& value) { stores << name + "=" + value.toString(); });

        // Index 2 is the third row, so the stored names below say modline3.
        QComboBox* dest = tab.modlines.at(2)->modlineForm->destination;
        dest->setCurrentIndex(dest->findText("Bend"));
        // Choosing Bend while both sources are Off stores Tilt as source A first, then the
        // destination, and the comparison checks that order.
        QCOMPARE(stores, (QStringList{"modline3_source_a=Tilt", "modline3_destination=Bend"}));
        // The list holds rows 2 to 6, so modline3's Bend is its second entry.
        QCOMPARE(tab.modlineDestinations, (QStringList{"Off", "Bend", "Off", "Off", "Off"}));
        // Once row 3 holds Bend, row 4's menu is rebuilt without it.
        QCOMPARE(tab.modlines.at(3)->modlineForm->destination->findText("Bend"), -1);
    }

    // Counts outside 2 to 6 are clamped: 0 and -5 give 2, and 9 gives 6.
    void rowCountIsKeptBetweenTwoAndSix_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("applied");
        QTest::newRow("0") << 0 << 2;
        QTest::newRow("-5") << -5 << 2;
        QTest::newRow("9") << 9 << 6;
        QTest::newRow("3") << 3 << 3;
    }
    void rowCountIsKeptBetweenTwoAndSix()
    {
        QFETCH(int, asked);
        QFETCH(int, applied);
        QWidget page;
        MidiTab tab(&page);
        tab.slotWindowHeight(asked);
        QCOMPARE(tab.numModlinesShowing, applied);
        // Each visible row adds 36 px to a 324 px base, so 2 rows give 396 and 6 rows give 540.
        QCOMPARE(tab.height(), 36 * applied + 324);
        // All six rows always exist and only the first applied ones are visible. Visibility is
        // judged against the page because the page itself is never shown.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(tab.modlines.at(i)->isVisibleTo(&page), i < applied);
    }

    void rowsSitUnderTheColumnHeads()
    {
        QWidget page;
        MidiTab tab(&page);
        QCOMPARE(tab.objectName(), QString("midiTab"));
        for (int i = 0; i < 6; ++i) {
            Modlines* row = tab.modlines.at(i);
            QCOMPARE(row->objectName(), QString("modline%1").arg(i + 1));
            // Rows step 36 px down from y 235, so row 1 sits at 235 and row 6 at 415, each 26 px
            // high.
            QCOMPARE(row->geometry(), QRect(23, 36 * i + 235, 686, 26));
            QCOMPARE(row->parentWidget(), tab.formHost);
        }
        // Row 1: the fixed "Note" destination and velocity sources only.
        const Ui::modlineForm* first = tab.modlines.first()->modlineForm;
        // Row 1's destination is fixed, so it has a single item and is disabled.
        QCOMPARE(first->destination->count(), 1);
        QCOMPARE(first->destination->currentText(), QString("Note"));
        QVERIFY(!first->destination->isEnabled());
        QVERIFY(first->cc_number->isHidden());
        QCOMPARE(first->source_a->count(), 2);
        QCOMPARE(first->source_b->itemText(0), QString("Off"));
        QCOMPARE(first->source_b->count(), 3);
    }
};

QTEST_MAIN(TestMidiTabUnwired)
#include "test_miditab_unwired.moc"
