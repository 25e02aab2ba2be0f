#pragma once
// A Setlist on a temporary preset folder, started as the main window starts it: recall, refill of the
// slot menus from a preset menu, recall again. Dialogs are answered and recorded instead of shown.
#include "common/Platform.h"
#include "setlist/Setlist.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

struct SetlistFixture {
    QTemporaryDir dir;
    QSettings settings{dir.filePath("app.ini"), QSettings::IniFormat};
    QComboBox presetMenu;
    std::unique_ptr<QWidget> page;
    Setlist* setlist = nullptr;
    std::unique_ptr<QSignalSpy> dirty;
    QStringList dialogs;

    explicit SetlistFixture(const QStringList& presets = {})
    {
        settings.setValue("PRESET_DIR", dir.path());
        presetMenu.addItems(presets);
        setDialogOverride([this](const DialogRequest& r) {
            dialogs << r.text;
            return 0;
        });
    }
    ~SetlistFixture() { setDialogOverride({}); }

    QString path() const { return dir.filePath("setlist.json"); }

    void writeFile(const QByteArray& bytes)
    {
        QFile f(path());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    // A setlist file naming the given texts in slots 0.. and "[EMPTY]" in the rest.
    void writeSlots(const QStringList& texts)
    {
        QJsonObject o;
        for (int i = 0; i < 64; ++i)
            o.insert(QString::number(i), i < texts.size() ? texts[i] : QString("[EMPTY]"));
        writeFile(QJsonDocument(o).toJson());
    }
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The file's slot texts, read with the plain JSON reader.
    QStringList fileSlots() const
    {
        const QJsonObject o = QJsonDocument::fromJson(fileBytes()).object();
        QStringList out;
        for (int i = 0; i < 64; ++i)
            out << (o.contains(QString::number(i)) ? o.value(QString::number(i)).toString() : QString("<none>"));
        return out;
    }

    Setlist* construct()
    {
        page = std::make_unique<QWidget>();
        setlist = new Setlist(page.get(), &settings);
        dirty = std::make_unique<QSignalSpy>(setlist, SIGNAL(signalSetlistDirty()));
        return setlist;
    }
    Setlist* start()
    {
        construct();
        setlist->slotRecallSetlist();
        setlist->slotPopulateSetlistMenus(&presetMenu);
        setlist->slotRecallSetlist();
        return setlist;
    }

    // The setlist shows its problems from a zero-delay call once the current operation has ended: run
    // what is posted, so every problem reported so far has reached `dialogs`.
    void showReportedProblems() { QCoreApplication::processEvents(); }

    QComboBox* menu(int i) const { return setlist->findChild<QComboBox*>(QString("setlistmenu%1").arg(i)); }
    QCheckBox* lamp(int i) const { return setlist->findChild<QCheckBox*>(QString("enable%1").arg(i)); }
    void choose(int slot, const QString& text) { menu(slot)->setCurrentIndex(menu(slot)->findText(text)); }

    // What the 64 menus show, a blank slot as "".
    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < 64; ++i)
            out << menu(i)->currentText();
        return out;
    }
    QList<bool> lamps() const
    {
        QList<bool> out;
        for (int i = 0; i < 64; ++i)
            out << lamp(i)->isChecked();
        return out;
    }
    // Every lamp is lit exactly when its slot names a preset.
    bool lampsAgree() const
    {
        for (int i = 0; i < 64; ++i) {
            const QString t = menu(i)->currentText();
            if (lamp(i)->isChecked() != (menu(i)->currentIndex() > 0 && t != "[EMPTY]" && !t.isEmpty()))
                return false;
        }
        return true;
    }
    QVariantMap mapOf(const QStringList& texts) const
    {
        QVariantMap m;
        for (int i = 0; i < texts.size(); ++i)
            m.insert(QString::number(i), texts[i]);
        return m;
    }
};

// n texts followed by "[EMPTY]" up to 64, or by `rest`.
inline QStringList padded(QStringList texts, const QString& rest = "[EMPTY]")
{
    while (texts.size() < 64)
        texts << rest;
    return texts;
}
