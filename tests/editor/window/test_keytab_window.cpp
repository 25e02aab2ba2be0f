// The "Note Entry" tab inside a started main window, on the program's own wiring: every note change
// lands in the working preset in order and marks it dirty, recalls store nothing, REVERT brings the
// saved notes back, and every editing widget edits the key it names.
#include "KeySignalRecorder.h"
#include "MainWindowFixture.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>

#include "support/FakeMidiBackend.h"
#include "editor/KeyEdit.h"
#include "editor/KeyTab.h"
#include "editor/SelectAllSpinBox.h"
#include "presets/PresetInterface.h"
#include "presets/PresetMap.h"
#include "ui_keyEditForm.h"
#include "ui_keyTabForm.h"
#include "ui_mainwindow.h"

using IntList = QList<int>;

class TestKeyTabWindow : public QObject {
    Q_OBJECT

    FakeMidiBackend fake;
    std::unique_ptr<StartedWindow> window;
    KeyTab* tab = nullptr;
    PresetInterface* presets = nullptr;
    KeySignalRecorder rec;

    KeyEdit* key(int k) { return tab->keyEdits.at(k); }
    SelectAllSpinBox* box(int k, int row) { return key(k)->findChild<SelectAllSpinBox*>(QString("note%1").arg(row)); }
    QString presetKey() const { return presetmap::presetKey(presets->currentPresetNum); }
    QVariantMap working() const { return presets->jsonMasterMapCopy.value(presetKey()).toMap(); }
    QVariantMap saved() const { return presets->jsonMasterMap.value(presetKey()).toMap(); }
    void clickKey(int k) { QTest::mouseClick(key(k)->ui->frame, Qt::LeftButton, {}, QPoint(29, 127)); }
    void clickKeyboard(int note) { QTest::mouseClick(tab->keyboardKeys.at(note), Qt::LeftButton, {}, QPoint(3, 40)); }
    IntList lit()
    {
        IntList out;
        for (int j = 0; j < 128; ++j)
            if (tab->keyboardKeys.at(j)->isChecked())
                out << j;
        return out;
    }
    // Every note box of the tab with the preset key it edits.
    QList<QPair<QString, SelectAllSpinBox*>> noteWidgets()
    {
        QList<QPair<QString, SelectAllSpinBox*>> out;
        for (KeyEdit* k : tab->keyEdits)
            for (SelectAllSpinBox* b : k->findChildren<SelectAllSpinBox*>())
                out << qMakePair(k->objectName() + "_" + b->objectName(), b);
        return out;
    }
    // Puts `notes` for key k into the current preset, saved and working alike, and recalls it.
    void setSavedNotes(int k, const IntList& notes)
    {
        QVariantMap p = saved();
        for (int m = 0; m < 5; ++m)
            p.insert(presetmap::noteKey(k + 1, m + 1), notes.at(m));
        presets->jsonMasterMap.insert(presetKey(), p);
        presets->jsonMasterMapCopy.insert(presetKey(), p);
        presets->slotRecallPreset(-1);
    }

private slots:
    void initTestCase()
    {
        setMidiBackend(&fake);
        window = startMainWindow();
        QVERIFY(window);
        tab = window->keyTab;
        presets = window->presets;
        QVERIFY(tab && presets);
        rec.watch(tab);
        connect(presets, &PresetInterface::signalPresetDirty, &rec, [this](bool d) { rec.events << QString("dirty %1").arg(d); });
    }
    void cleanupTestCase()
    {
        window.reset();
        setMidiBackend(nullptr);
    }
    void init()
    {
        window->tabArea->setCurrentIndex(0);
        presets->slotRevertPreset();
        rec.clear();
    }

    void theTabIsOnTheNoteEntryPage()
    {
        QCOMPARE(window->tabArea->tabText(0), QString("Note Entry"));
        QVERIFY(window->tabArea->widget(0)->isAncestorOf(tab));
        QVERIFY(tab->isVisible());
        QVERIFY(key(12)->isVisible());
        QVERIFY(tab->keyboardKeys.at(127)->isVisible());
    }

    // Every editing widget edits a key of the default preset, each of the 65 note keys exactly once, and
    // a recall followed by reading the widgets gives the preset's notes back.
    void everyWidgetEditsItsOwnKey()
    {
        const QVariantMap def = presetmap::defaultPreset();
        QSet<QString> noteKeys;
        for (auto it = def.begin(); it != def.end(); ++it)
            if (it.key().startsWith("key"))
                noteKeys.insert(it.key());
        QCOMPARE(noteKeys.size(), 65);

        const auto widgets = noteWidgets();
        QSet<QString> seen;
        for (const auto& w : widgets) {
            QVERIFY2(def.contains(w.first), qPrintable(w.first));
            QVERIFY2(!seen.contains(w.first), qPrintable(w.first));
            seen.insert(w.first);
        }
        QCOMPARE(seen, noteKeys);

        // The default preset through the program's recall fan-out.
        emit presets->signalRecallPreset(def, presets->jsonMasterMapCopy);
        for (const auto& w : widgets)
            QCOMPARE(QVariant(w.second->value()), def.value(w.first));

        // A preset whose 65 notes all differ, so a box that reads another key's note shows up.
        QVariantMap distinct = def;
        int n = 0;
        for (const QString& k : std::as_const(noteKeys))
            distinct.insert(k, n++);
        emit presets->signalRecallPreset(distinct, presets->jsonMasterMapCopy);
        for (const auto& w : widgets)
            QCOMPARE(QVariant(w.second->value()), distinct.value(w.first));
        QVERIFY2(rec.stores().isEmpty(), qPrintable(rec.events.join('\n')));

        // And each box stores under its own key.
        for (const auto& w : widgets) {
            rec.clear();
            w.second->setValue(w.second->value() == 100 ? 101 : 100);
            QCOMPARE(rec.stores(), QStringList{QString("store %1=%2 @-1").arg(w.first).arg(w.second->value())});
            QCOMPARE(working().value(w.first), QVariant(w.second->value()));
        }
    }

    // The order on the program's wiring: each note is stored, the store reports the dirty state, then the
    // key editor asks for the check, note by note.
    void keyboardClickStoresInOrderAndMarksDirty()
    {
        setSavedNotes(2, {60, 64, 67, -1, -1});
        clickKey(2);
        rec.clear();
        clickKeyboard(64);
        const QStringList order = rec.events.filter(QRegularExpression("^(store|dirty|check)"));
        QCOMPARE(order, (QStringList{"store key03_note2=67 @-1", "dirty 1", "check",
                                     "store key03_note3=-1 @-1", "dirty 1", "check"}));
        QCOMPARE(working().value("key03_note2"), QVariant(67));
        QCOMPARE(working().value("key03_note3"), QVariant(-1));
        QCOMPARE(saved().value("key03_note2"), QVariant(64));

        // REVERT brings the saved notes back into the boxes and onto the keyboard; the preset is clean.
        rec.clear();
        QTest::mouseClick(window->ui->revert, Qt::LeftButton);
        QCOMPARE(key(2)->notes(), (IntList{60, 64, 67, -1, -1}));
        QCOMPARE(lit(), (IntList{60, 64, 67}));
        QCOMPARE(working().value("key03_note2"), QVariant(64));
        QVERIFY(rec.stores().isEmpty());
        QCOMPARE(rec.only("dirty").last(), QString("dirty 0"));
        QVERIFY(key(2)->isSelected);
    }

    // Going back to the saved note by hand makes the preset clean again.
    void typingBackTheSavedNoteIsClean()
    {
        setSavedNotes(6, {62, -1, -1, -1, -1});
        QTest::mouseClick(box(6, 1)->findChild<QLineEdit*>(), Qt::LeftButton);
        rec.clear();
        QTest::keyClicks(box(6, 1), "63");
        QCOMPARE(rec.only("dirty").last(), QString("dirty 1"));
        QTest::keyClick(box(6, 1), Qt::Key_Backspace);
        QTest::keyClicks(box(6, 1), "2");
        QCOMPARE(rec.stores().last(), QString("store key07_note1=62 @-1"));
        QCOMPARE(rec.only("dirty").last(), QString("dirty 0"));
        QCOMPARE(lit(), IntList{62});
    }

    void clearAllKeysStoresEveryNoteAndRevertUndoesIt()
    {
        const QVariantMap before = saved();
        int held = 0;
        for (int k = 1; k <= 13; ++k)
            for (int m = 1; m <= 5; ++m)
                held += keynotesHeld(before.value(presetmap::noteKey(k, m)));
        QVERIFY(held > 0);
        clickKey(4);
        rec.clear();
        QTest::mouseClick(tab->ui->clearAllKeysButton, Qt::LeftButton);
        QCOMPARE(rec.stores().size(), held);
        for (int k = 1; k <= 13; ++k)
            for (int m = 1; m <= 5; ++m)
                QCOMPARE(working().value(presetmap::noteKey(k, m)).toInt(), -1);
        QCOMPARE(lit(), IntList{});
        QCOMPARE(tab->selectedKeyIndex, 4);

        QTest::mouseClick(window->ui->revert, Qt::LeftButton);
        QCOMPARE(working(), before);
        for (const auto& w : noteWidgets())
            QCOMPARE(w.second->value(), before.value(w.first).toInt());
    }

    void transposeStoresIntoTheWorkingPreset()
    {
        setSavedNotes(11, {127, 60, -1, 0, -1});
        clickKey(11);
        rec.clear();
        QTest::mouseClick(tab->ui->transposeUpButton, Qt::LeftButton);
        QCOMPARE(rec.stores(), (QStringList{"store key12_note2=61 @-1", "store key12_note4=1 @-1"}));
        QCOMPARE(working().value("key12_note1"), QVariant(127));
        QCOMPARE(working().value("key12_note2"), QVariant(61));
        QCOMPARE(working().value("key12_note4"), QVariant(1));
        QCOMPARE(lit(), (IntList{1, 61, 127}));
    }

    // A preset as a file may hold it: missing note keys, wrong types, notes out of range and a sixth note.
    // The recall shows what the device would get, stores nothing, and the key stays editable.
    void recallOfBadInputFromTheFile()
    {
        QVariantMap p = saved();
        p.remove("key05_note1");
        p.insert("key05_note2", "sixty");
        p.insert("key05_note3", 500);
        p.insert("key05_note4", QVariantList{1, 2});
        p.insert("key05_note5", 64.0);
        p.insert("key05_note6", 70);
        p.insert("key05_note7", 71);
        presets->jsonMasterMap.insert(presetKey(), p);
        presets->jsonMasterMapCopy.insert(presetKey(), p);
        rec.clear();
        presets->slotRecallPreset(-1);
        QCOMPARE(key(4)->notes(), (IntList{-1, -1, 127, -1, 64}));
        QVERIFY(rec.stores().isEmpty());
        QCOMPARE(rec.only("dirty"), QStringList{"dirty 0"});
        QVERIFY(!working().contains("key05_note1"));

        clickKey(4);
        QCOMPARE(lit(), (IntList{64, 127}));
        rec.clear();
        clickKeyboard(60);
        // The click fills the first free place, then the notes close up.
        QCOMPARE(key(4)->notes(), (IntList{60, 127, 64, -1, -1}));
        QCOMPARE(working().value("key05_note1"), QVariant(60));
        QCOMPARE(working().value("key05_note2"), QVariant(127));
        QCOMPARE(working().value("key05_note3"), QVariant(64));
        QCOMPARE(working().value("key05_note5"), QVariant(-1));
        QCOMPARE(working().value("key05_note6"), QVariant(70));
    }

private:
    static int keynotesHeld(const QVariant& v) { return v.toInt() >= 0 ? 1 : 0; }
};

QTEST_MAIN(TestKeyTabWindow)
#include "test_keytab_window.moc"
