#include "setlist/Setlist.h"

#include "common/Platform.h"
#include "common/SafeFile.h"
#include "common/ValueCompare.h"
#include "presets/DataFile.h"
#include "setlist/SetlistFormat.h"
#include "setlist/SetlistMenuModel.h"
#include "ui_setlistForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QSet>
#include <QSettings>
#include <QTimer>

namespace {
const QString kMenuPrefix = QStringLiteral("setlistmenu");
const QString kLampPrefix = QStringLiteral("enable");

// The slot number in an object name after its prefix, or -1 when the rest is not a slot number.
int slotFromName(QString name, const QString& prefix)
{
    bool ok = false;
    const int slot = name.remove(prefix).toInt(&ok);
    return ok && slot >= 0 && slot < kSetlistSlots ? slot : -1;
}
// At most eight entries of a list, for a message.
QString listForUser(const QStringList& items)
{
    return items.mid(0, 8).join(QStringLiteral(", ")) + (items.size() > 8 ? QStringLiteral(", ...") : QString());
}
} // namespace

Setlist::Setlist(QWidget* parent, QSettings* settings)
    : QWidget(parent)
{
    setlistHost = new QWidget(this);
    form = new Ui::setlistForm;
    form->setupUi(setlistHost);
    setGeometry(0, 0, 745, 525);
    appSettings = settings;
    shareMenuModel();
    slotUpdateJSONPath();
    slotReadSetlist();
    slotInitComponents();
    isPopulating = false;
}

Setlist::~Setlist()
{
    delete form;
}

void Setlist::shareMenuModel()
{
    // All 64 menus show one list of items, held once, starting with the form's placeholder items.
    const QList<QComboBox*> menus = setlistHost->findChildren<QComboBox*>();
    QStringList placeholders;
    if (QComboBox* first = setlistHost->findChild<QComboBox*>(kMenuPrefix + QLatin1Char('0'))) {
        for (int i = 0; i < first->count(); ++i)
            placeholders << first->itemText(i);
    }
    menuModel = new SetlistMenuModel(this);
    menuModel->setItems(placeholders);
    for (QComboBox* menu : menus) {
        if (!menu->objectName().startsWith(kMenuPrefix))
            continue;
        // Each menu (a SetlistMenu) sizes itself and its drop-down list without measuring the names, and
        // makes the list only when it needs it.
        menu->setModel(menuModel);
        menu->setCurrentIndex(0);
    }
}

void Setlist::slotInitComponents()
{
    const QList<QWidget*> widgets = setlistHost->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->objectName().contains(kLampPrefix)) {
            if (qobject_cast<QCheckBox*>(w))
                w->installEventFilter(this);
        } else if (w->objectName().contains(QStringLiteral("menu"))) {
            if (auto* menu = qobject_cast<QComboBox*>(w))
                connectMenu(menu);
        }
    }
    setlistMenus.clear();
    setlistLamps.clear();
    for (int i = 0; i < kSetlistSlots; ++i) {
        setlistMenus << findChild<QComboBox*>(kMenuPrefix + QString::number(i));
        setlistLamps << setlistHost->findChild<QCheckBox*>(kLampPrefix + QString::number(i));
    }
}

void Setlist::slotUpdateJSONPath()
{
    const QString dir = appSettings ? appSettings->value(QStringLiteral("PRESET_DIR")).toString() : QString();
    // An unset or relative folder would put the file at the filesystem root or wherever the program was
    // started: the setlist then has no file until a proper folder is set.
    if (dir.isEmpty() || QDir::isRelativePath(dir)) {
        setlistJsonPath.clear();
        qDebug().noquote() << "setlist.json path: (none; PRESET_DIR is"
                           << (dir.isEmpty() ? QStringLiteral("not set)") : "not an absolute folder: " + dir + ")");
        return;
    }
    setlistJsonPath = QDir::cleanPath(dir + QStringLiteral("/setlist.json"));
    qDebug().noquote() << "setlist.json path: " + setlistJsonPath;
}

void Setlist::slotReadSetlist()
{
    if (setlistJsonPath.isEmpty()) {
        qDebug().noquote() << "Setlist JSON: " << "(no preset folder)" << "Setlist Not Found";
        writeFailureReported = true;
        reportProblem(tr("The setlist file cannot be found: the preset folder is not set.\n\n"
                         "The setlist starts empty and changes to it cannot be saved."));
        return;
    }
    QFile file(setlistJsonPath);
    const bool existed = file.exists();
    if (existed && file.size() > datafile::kMaxDataFileBytes) {
        qDebug().noquote() << "Setlist JSON: " << setlistJsonPath << "too large" << "Setlist Not Found";
        writeBlocked = true;
        writeFailureReported = true;
        reportProblem(tr("The setlist file %1 is too large to be a setlist (%2 bytes).\n\n"
                         "It is left as it is; the setlist starts empty and changes to it are not saved.")
                          .arg(setlistJsonPath)
                          .arg(file.size()));
        return;
    }
    // A missing file is created empty, as the folder's other data files are; an existing one is only read.
    const QIODevice::OpenMode mode = existed ? (QIODevice::ReadOnly | QIODevice::Text)
                                             : (QIODevice::ReadWrite | QIODevice::Text);
    if (!file.open(mode)) {
        qDebug().noquote() << "Setlist JSON: " << setlistJsonPath << file.errorString() << "Setlist Not Found";
        writeFailureReported = true;
        if (existed) {
            writeBlocked = true;
            reportProblem(tr("The setlist file %1 could not be read (%2).\n\n"
                             "It is left as it is; the setlist starts empty and changes to it are not saved.")
                              .arg(setlistJsonPath, file.errorString()));
        } else {
            reportProblem(tr("The setlist file %1 could not be created (%2).\n\n"
                             "The setlist starts empty and changes to it cannot be saved.")
                              .arg(setlistJsonPath, file.errorString()));
        }
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    const SetlistReadResult read = parseSetlist(bytes);
    setlistMap = read.map;
    switch (read.status) {
    case SetlistReadResult::Ok:
        if (!read.missingKeys.isEmpty())
            qDebug().noquote() << "setlist.json lacks the slots" << read.missingKeys.join(',') << "- read as blank";
        if (!read.extraKeys.isEmpty())
            qDebug().noquote() << "setlist.json members that are no slot were ignored:" << read.extraKeys.join(',');
        if (!read.convertedKeys.isEmpty())
            qDebug().noquote() << "setlist.json slots without a text value were read by their text form:"
                               << read.convertedKeys.join(',');
        // The setlist writes only the 64 slots, each as a text: what else the file holds is kept aside
        // before the first write replaces it.
        if (!read.extraKeys.isEmpty() || !read.convertedKeys.isEmpty()) {
            QStringList what;
            if (!read.extraKeys.isEmpty())
                what << tr("members that are no slot (%1)").arg(listForUser(read.extraKeys));
            if (!read.convertedKeys.isEmpty())
                what << tr("slots whose value is no text (%1)").arg(listForUser(read.convertedKeys));
            unkeptContent = what.join(tr(" and "));
        }
        break;
    case SetlistReadResult::EmptyFile:
        qDebug().noquote() << "setlist.json is empty: every slot starts blank";
        if (existed)
            reportProblem(tr("The setlist file %1 is empty: every slot starts blank.").arg(setlistJsonPath));
        break;
    case SetlistReadResult::NotJson:
    case SetlistReadResult::NotObject: {
        qDebug().noquote() << "setlist.json is damaged:" << read.error;
        const QString copy = keepCopyAside(setlistJsonPath);
        if (copy.isEmpty()) {
            writeBlocked = true;
            writeFailureReported = true;
            reportProblem(tr("The setlist file %1 is damaged (%2) and no copy of it could be kept.\n\n"
                             "It is left as it is; the setlist starts empty and changes to it are not saved.")
                              .arg(setlistJsonPath, read.error));
        } else {
            reportProblem(tr("The setlist file %1 is damaged (%2).\n\n"
                             "A copy of it was kept as %3. The setlist starts empty.")
                              .arg(setlistJsonPath, read.error, copy));
        }
        break;
    }
    }
}

void Setlist::slotRecallSetlist()
{
    const QHash<QString, int> index = itemIndex();
    for (QComboBox* menu : std::as_const(setlistMenus)) {
        disconnectMenu(menu);
        const QString key = menu->objectName().mid(kMenuPrefix.size());
        const QString text = setlistMap.value(key).toString();
        // The empty text is what a blank slot was written as: it never selects an item.
        menu->setCurrentIndex(text.isEmpty() ? -1 : indexOfText(menu, text, index));
        connectMenu(menu);
    }
    for (int i = 0; i < kSetlistSlots; ++i)
        showLamp(i);
}

void Setlist::slotMenuChanged(int menuNum)
{
    Q_UNUSED(menuNum);
    auto* menu = qobject_cast<QComboBox*>(sender());
    if (!menu)
        return;
    const int slot = slotFromName(menu->objectName(), kMenuPrefix);
    if (slot < 0)
        return;
    // A preset named like an empty or blank slot cannot fill one: the file could not tell them apart.
    if (menu->currentIndex() > 0 && isReservedSlotText(menu->currentText())) {
        menu->setCurrentIndex(0);
        return;
    }
    showLamp(slot);
    if (isPopulating)
        return;
    if (batchDepth > 0) {
        batchChanged = true;
        return;
    }
    slotCompileSetlist();
}

void Setlist::slotCompileSetlist()
{
    setlistMap = menuTexts();
    writeSetlistFile();
    emit signalSetlistDirty();
}

void Setlist::slotWriteSetlist()
{
    writeSetlistFile();
    emit signalSetlistDirty();
}

void Setlist::slotCleanUpSetlist()
{
    const QVariantMap before = setlistMap;
    const QStringList target = compactedSlots(slotTexts());
    // A slot whose preset is missing from the library moves with the others and keeps its name; its menu
    // stays blank, so the map (read for blank menus by the compile) gets the new order first.
    for (int i = 0; i < kSetlistSlots; ++i)
        setlistMap.insert(setlistSlotKey(i), target[i]);
    const QHash<QString, int> index = itemIndex();
    beginBatch();
    for (int i = 0; i < kSetlistSlots; ++i) {
        QComboBox* menu = setlistMenus[i];
        const int item = indexOfText(menu, target[i], index);
        if (item >= 0)
            menu->setCurrentIndex(item);
        else if (!isReservedSlotText(target[i]))
            menu->setCurrentIndex(-1);
    }
    // The send reads setlistMap next: it must hold exactly what the slots hold.
    endBatch(!mapsEqual(before, menuTexts()));
}

void Setlist::slotPopulateSetlistMenus(QComboBox* presetMenu)
{
    if (!presetMenu)
        return;
    QStringList items{emptySlotText()};
    QSet<int> reserved;
    items.reserve(presetMenu->count() + 1);
    for (int i = 0; i < presetMenu->count(); ++i) {
        items << presetMenu->itemText(i);
        if (isReservedSlotText(items.last()))
            reserved.insert(items.size() - 1);
    }
    // A name the library gains is no longer missing: when that preset goes, its slots empty as any do.
    for (const QString& item : std::as_const(items))
        missingSinceRead.remove(item);
    isPopulating = true;
    // One reset of the shared list refills every menu; each falls back to "[EMPTY]".
    menuModel->setItems(items, reserved);
    isPopulating = false;
    // Show the saved setlist again at once, so that no later change can write the wiped menus over it.
    slotRecallSetlist();
    if (!missingPresetsReported) {
        // The first refill brings the library's names: slots naming presets it lacks are told once.
        missingPresetsReported = true;
        reportMissingPresets();
    }
}

void Setlist::reportMissingPresets()
{
    QStringList slotNumbers, names;
    for (int i = 0; i < setlistMenus.size(); ++i) {
        const QString name = setlistMap.value(setlistSlotKey(i)).toString();
        if (setlistMenus[i]->currentIndex() < 0 && !isReservedSlotText(name)) {
            slotNumbers << QString::number(i + 1);
            missingSinceRead.insert(name);
            const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
            if (!names.contains(quoted))
                names << quoted;
        }
    }
    if (slotNumbers.isEmpty())
        return;
    qDebug().noquote() << "setlist slots naming presets missing from the library:" << slotNumbers.join(',');
    QString text;
    if (slotNumbers.size() == 1)
        text = tr("Setlist slot %1 names a preset that is not in the library: %2.\n\n"
                  "It keeps its name in the setlist file until you choose another preset for it; "
                  "sending the setlist leaves it out.");
    else if (names.size() == 1)
        text = tr("Setlist slots %1 name a preset that is not in the library: %2.\n\n"
                  "Each keeps its name in the setlist file until you choose another preset for it; "
                  "sending the setlist leaves them out.");
    else
        text = tr("Setlist slots %1 name presets that are not in the library: %2.\n\n"
                  "Each keeps its name in the setlist file until you choose another preset for it; "
                  "sending the setlist leaves them out.");
    reportProblem(text.arg(listForUser(slotNumbers), listForUser(names)));
}

void Setlist::slotPopulateSetlistAfterDelete(QComboBox* presetMenu)
{
    if (!presetMenu)
        return;
    QSet<QString> names;
    for (int i = 0; i < presetMenu->count(); ++i)
        names.insert(presetMenu->itemText(i));
    const QHash<QString, int> index = itemIndex();
    for (int i = 0; i < kSetlistSlots; ++i) {
        QComboBox* menu = setlistMenus[i];
        disconnectMenu(menu);
        const QString text = menu->currentText();
        // A blank slot naming a preset that the library lacked from the start keeps its name.
        const QString kept = setlistMap.value(setlistSlotKey(i)).toString();
        const bool missingBefore = menu->currentIndex() < 0 && missingSinceRead.contains(kept);
        if (!missingBefore && text != emptySlotText() && !names.contains(text)) {
            const int item = indexOfText(menu, emptySlotText(), index);
            if (item >= 0)
                menu->setCurrentIndex(item);
        }
        connectMenu(menu);
        showLamp(i);
    }
}

void Setlist::slotClearSetlist()
{
    const QHash<QString, int> index = itemIndex();
    beginBatch();
    for (QComboBox* menu : std::as_const(setlistMenus)) {
        const int item = indexOfText(menu, emptySlotText(), index);
        if (item >= 0)
            menu->setCurrentIndex(item);
    }
    endBatch();
}

void Setlist::slotAutoPopulateSetlist(QComboBox* presetMenu)
{
    if (!presetMenu)
        return;
    const int n = qMin(presetMenu->count(), kSetlistSlots);
    if (n == 0)
        return;
    const QHash<QString, int> index = itemIndex();
    beginBatch();
    for (int i = 0; i < n; ++i) {
        QComboBox* menu = setlistMenus[i];
        const int item = indexOfText(menu, presetMenu->itemText(i), index);
        if (item >= 0)
            menu->setCurrentIndex(item);
    }
    endBatch();
}

unsigned char Setlist::countSetlistEntries()
{
    unsigned char count = 0;
    for (const QComboBox* menu : std::as_const(setlistMenus)) {
        if (menu->currentText() != emptySlotText())
            ++count;
    }
    return count;
}

bool Setlist::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->objectName().contains(kLampPrefix))
        return false;
    auto* lamp = qobject_cast<QCheckBox*>(watched);
    if (!lamp)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        emptySlotFromLamp(lamp);
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Space would toggle the check box on its own and light a lamp over an empty slot: it acts as a
        // click does instead.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Select)
            return false;
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            emptySlotFromLamp(lamp);
        return true;
    }
    default:
        return false;
    }
}

void Setlist::emptySlotFromLamp(QCheckBox* lamp)
{
    const int slot = slotFromName(lamp->objectName(), kLampPrefix);
    if (slot < 0)
        return;
    if (lamp->isChecked()) {
        if (slot < setlistMenus.size())
            setlistMenus[slot]->setCurrentIndex(0);
        lamp->setChecked(false);
    }
}

void Setlist::beginBatch()
{
    ++batchDepth;
}

void Setlist::endBatch(bool compileAnyway)
{
    if (--batchDepth > 0)
        return;
    const bool changed = batchChanged;
    batchChanged = false;
    if (changed || compileAnyway)
        slotCompileSetlist();
}

QStringList Setlist::slotTexts() const
{
    QStringList texts;
    for (int i = 0; i < setlistMenus.size(); ++i) {
        // A blank menu is a slot the user has not changed since it was read: it keeps the map's text,
        // which may name a preset the library lacks.
        texts << (setlistMenus[i]->currentIndex() < 0 ? setlistMap.value(setlistSlotKey(i)).toString()
                                                       : setlistMenus[i]->currentText());
    }
    return texts;
}

QVariantMap Setlist::menuTexts() const
{
    QVariantMap map;
    const QStringList texts = slotTexts();
    for (int i = 0; i < texts.size(); ++i)
        map.insert(setlistSlotKey(i), texts[i]);
    return map;
}

bool Setlist::slotIsFilled(const QComboBox* menu) const
{
    return menu->currentIndex() > 0 && !isReservedSlotText(menu->currentText());
}

void Setlist::showLamp(int slot)
{
    if (slot < 0 || slot >= setlistLamps.size() || slot >= setlistMenus.size())
        return;
    setlistLamps[slot]->setChecked(slotIsFilled(setlistMenus[slot]));
}

QHash<QString, int> Setlist::itemIndex() const
{
    QHash<QString, int> index;
    if (setlistMenus.isEmpty())
        return index;
    const QComboBox* first = setlistMenus.first();
    index.reserve(first->count());
    // From the end, so that the first item of a repeated text wins.
    for (int i = first->count() - 1; i >= 0; --i)
        index.insert(first->itemText(i), i);
    return index;
}

int Setlist::indexOfText(const QComboBox* menu, const QString& text, const QHash<QString, int>& index) const
{
    const int item = index.value(text, -1);
    if (item >= 0 && item < menu->count() && menu->itemText(item) == text)
        return item;
    // Every menu holds the items of menu 0; only a menu that differs from it is searched item by item.
    if (item < 0 && menu->count() == setlistMenus.first()->count())
        return -1;
    return menu->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void Setlist::connectMenu(QComboBox* menu)
{
    connect(menu, SIGNAL(currentIndexChanged(int)), this, SLOT(slotMenuChanged(int)));
}

void Setlist::disconnectMenu(QComboBox* menu)
{
    disconnect(menu, SIGNAL(currentIndexChanged(int)), this, SLOT(slotMenuChanged(int)));
}

bool Setlist::writeSetlistFile()
{
    QString why;
    if (setlistJsonPath.isEmpty()) {
        why = tr("the preset folder is not set");
    } else if (writeBlocked) {
        why = tr("the file could not be read and is left as it is");
    } else if (!unkeptContent.isEmpty() && !keepFileBeforeFirstWrite()) {
        why = tr("no copy of the file could be kept, so it is left as it is");
    } else if (writeFileAtomically(setlistJsonPath, serializeSetlist(setlistMap), &why)) {
        writeFailureReported = false;
        return true;
    }
    qDebug().noquote() << "Setlist not found on write";
    if (!writeFailureReported) {
        writeFailureReported = true;
        reportProblem(tr("The setlist could not be saved to %1: %2.\n\n"
                         "The setlist stays as shown; the next change tries to save it again.")
                          .arg(setlistJsonPath.isEmpty() ? QStringLiteral("setlist.json") : setlistJsonPath, why));
    }
    return false;
}

bool Setlist::keepFileBeforeFirstWrite()
{
    const QString copy = keepCopyAside(setlistJsonPath);
    if (copy.isEmpty()) {
        writeBlocked = true;
        reportProblem(tr("The setlist file %1 holds %2, which the setlist does not keep, and no copy of it "
                         "could be kept.\n\nIt is left as it is; changes to the setlist are not saved.")
                          .arg(setlistJsonPath, unkeptContent));
        writeFailureReported = true;
        unkeptContent.clear();
        return false;
    }
    reportProblem(tr("The setlist file %1 held %2, which the setlist does not keep. Before it was saved, a copy "
                     "of it was kept as %3.")
                      .arg(setlistJsonPath, unkeptContent, copy));
    unkeptContent.clear();
    return true;
}

void Setlist::reportProblem(const QString& text)
{
    qDebug().noquote() << text;
    // Shown once the current operation has finished, so no dialog runs inside a compaction or a refill.
    const bool scheduled = !pendingProblems.isEmpty();
    pendingProblems << text;
    if (scheduled)
        return;
    QTimer::singleShot(0, this, [this] {
        const QString text = pendingProblems.join(QStringLiteral("\n\n"));
        pendingProblems.clear();
        showNotice(text, {tr("OK"), QSize(), tr("Setlist")}, window());
    });
}
