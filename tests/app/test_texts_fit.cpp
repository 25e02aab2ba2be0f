// Every text of a fixed-size label or button fits its box, in the font the widget resolves to: the forms
// were laid out for particular faces, and the stand-in fonts must leave their texts whole. Every item of
// every combo box fits the box's text field in the font the closed box draws it in. The check walks
// whatever the started program has built (every window, tab page and in-window dialog), so forms added
// later are covered without naming them here.
#include "MainWindowFixture.h"

#include "common/ComboTextFit.h"
#include "common/DeferredComboBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

namespace {

// A widget the layout system does not size: its box is what the form gave it.
bool hasFixedBox(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (!parent || !parent->layout())
        return true;
    if (parent->layout()->indexOf(const_cast<QWidget*>(w)) < 0)
        return true;
    return w->minimumSize() == w->maximumSize();
}

// A widget that a later sibling (drawn above it) covers whole, such as a focus sink: nobody sees its text.
bool coveredBySibling(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return false;
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
        const auto* above = qobject_cast<const QWidget*>(siblings[i]);
        if (above && !above->isHidden() && !above->isWindow() && above->geometry().contains(w->geometry()))
            return true;
    }
    return false;
}

QString where(const QWidget* w)
{
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget())
        path.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
    return path.join('/');
}

QString plainLabelText(const QLabel* label)
{
    return label->textFormat() == Qt::RichText ||
                   (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))
               ? QString()
               : label->text();
}

// Why the label's text does not fit, or the empty text when it does.
QString labelProblem(QLabel* label)
{
    const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QFont font = label->font();
    const QFontMetricsF fm(font, label);
    const QString plain = plainLabelText(label);
    if (plain.isNull()) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(font);
        doc.setHtml(label->text());
        if (label->wordWrap()) {
            doc.setTextWidth(box.width());
            if (doc.size().height() > box.height() + 0.5)
                return QStringLiteral("rich text needs %1 px of height, the box has %2").arg(doc.size().height()).arg(box.height());
        }
        if (doc.idealWidth() > box.width() + 0.5)
            return QStringLiteral("rich text needs %1 px, the box has %2").arg(doc.idealWidth()).arg(box.width());
        return {};
    }
    if (label->wordWrap()) {
        const QRectF needed = fm.boundingRect(QRectF(box), int(label->alignment()) | Qt::TextWordWrap, plain);
        if (needed.height() > box.height() + 0.5 || needed.width() > box.width() + 0.5)
            return QStringLiteral("wrapped text needs %1 x %2 px, the box is %3 x %4")
                .arg(needed.width()).arg(needed.height()).arg(box.width()).arg(box.height());
        return {};
    }
    for (const QString& line : plain.split('\n')) {
        const qreal width = fm.horizontalAdvance(line);
        if (width > box.width() + 0.5)
            return QStringLiteral("\"%1\" needs %2 px, the box has %3").arg(line).arg(width).arg(box.width());
        if (!line.trimmed().isEmpty() && fm.tightBoundingRect(line).height() > box.height() + 0.5)
            return QStringLiteral("\"%1\" is %2 px high, the box %3").arg(line).arg(fm.tightBoundingRect(line).height()).arg(box.height());
    }
    return {};
}

QString buttonProblem(QAbstractButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.rect = button->rect();
    const bool check = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
    const QRect box = button->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents,
                                                      &opt, button);
    const QString text = QString(button->text()).remove('&');
    const QFontMetricsF fm(button->font(), button);
    qreal width = fm.horizontalAdvance(text);
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    if (width > box.width() + 0.5)
        return QStringLiteral("\"%1\" needs %2 px, the box has %3").arg(text).arg(width).arg(box.width());
    if (fm.tightBoundingRect(text).height() > box.height() + 0.5)
        return QStringLiteral("\"%1\" is %2 px high, the box %3").arg(text).arg(fm.tightBoundingRect(text).height()).arg(box.height());
    return {};
}

// Why an item of the closed combo box would not show whole at the box's present width, or the empty text.
// A text in the box's own font has the width the style draws it in; a text made smaller is fitted into the
// field less a pixel on each side.
QString comboItemProblem(const DeferredComboBox* box, const QString& item)
{
    const QStyleOptionComboBox option = box->styleOption();
    const QFont font = ComboTextFit::fittedFont(box, option, item);
    const qreal width = QFontMetricsF(font, box).horizontalAdvance(item);
    const int room = font == box->font() ? ComboTextFit::labelWidth(box, option) : ComboTextFit::textWidth(box, option);
    if (width > room)
        return QStringLiteral("\"%1\" needs %2 px at %3, the box has %4").arg(item).arg(width).arg(font.toString()).arg(room);
    return {};
}

// Every combo box the program shows, which are all of the program's own class (the one that fits texts).
QList<DeferredComboBox*> shownComboBoxes()
{
    QList<DeferredComboBox*> boxes;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QComboBox* box : top->findChildren<QComboBox*>()) {
            if ((box->isHidden() && box->parentWidget() && !qobject_cast<QStackedWidget*>(box->parentWidget()))
                || coveredBySibling(box) || box->isEditable())
                continue;
            auto* deferred = qobject_cast<DeferredComboBox*>(box);
            if (!deferred)
                qWarning("%s is no DeferredComboBox: its texts are not fitted", qPrintable(where(box)));
            boxes << deferred;
        }
    }
    return boxes;
}

} // namespace

// The window is built without any MIDI system.
const bool kNoMidi = qputenv("TAVREL_MIDI_BACKEND", "none");

class TestTextsFit : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedWindow> window;

private slots:
    void initTestCase()
    {
        window = startMainWindow();
        QVERIFY(window);
    }
    void cleanupTestCase() { window.reset(); }

    void everyFixedTextFitsItsBox()
    {
        QStringList problems;
        int checked = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QList<QWidget*> widgets = top->findChildren<QWidget*>();
            widgets.prepend(top);
            for (QWidget* w : std::as_const(widgets)) {
                // Widgets the program hides for good (under another widget, or rows not shown) show no text.
                if (w->isHidden() && w->parentWidget() && !qobject_cast<QStackedWidget*>(w->parentWidget()))
                    continue;
                if (coveredBySibling(w))
                    continue;
                QString problem;
                if (auto* label = qobject_cast<QLabel*>(w)) {
                    if (label->text().trimmed().isEmpty() || !hasFixedBox(w))
                        continue;
                    w->ensurePolished();
                    problem = labelProblem(label);
                } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                    if (button->text().trimmed().isEmpty() || !hasFixedBox(w))
                        continue;
                    w->ensurePolished();
                    problem = buttonProblem(button);
                } else {
                    continue;
                }
                ++checked;
                if (!problem.isEmpty())
                    problems << QStringLiteral("%1 [%2]: %3").arg(where(w), QFontInfo(w->font()).family(), problem);
            }
        }
        QVERIFY(checked > 0);
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }

    // Each item of each combo box, as the closed box would show it at its present width. The boxes keep
    // their geometry; a text too wide for the box's font is drawn smaller, never cut.
    void everyComboItemFitsItsBox()
    {
        QStringList problems;
        int checked = 0;
        for (DeferredComboBox* box : shownComboBoxes()) {
            QVERIFY(box);
            box->ensurePolished();
            for (int i = 0; i < box->count(); ++i) {
                ++checked;
                const QString problem = comboItemProblem(box, box->itemText(i));
                if (!problem.isEmpty())
                    problems << QStringLiteral("%1 [%2]: %3").arg(where(box), QFontInfo(box->font()).family(), problem);
            }
        }
        QVERIFY(checked > 0);
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }

    // A modline row's destination box narrows for "CC" (its number box shows beside it) and widens for the
    // other destinations: each item is checked at the width the row gives the box when it shows that item.
    void destinationItemsFitAtTheirOwnWidth()
    {
        QStringList problems;
        int checked = 0;
        for (DeferredComboBox* box : shownComboBoxes()) {
            QVERIFY(box);
            if (box->objectName() != QLatin1String("destination") || !box->isEnabled())
                continue;
            const QString before = box->currentText();
            const QStringList items = [box] {
                QStringList all;
                for (int i = 0; i < box->count(); ++i)
                    all << box->itemText(i);
                return all;
            }();
            for (const QString& item : items) {
                const int index = box->findText(item);
                if (index < 0)
                    continue;
                box->setCurrentIndex(index);  // through the row, which sets the width
                ++checked;
                const QString problem = comboItemProblem(box, item);
                if (!problem.isEmpty())
                    problems << QStringLiteral("%1 at width %2: %3").arg(where(box)).arg(box->width()).arg(problem);
            }
            box->setCurrentIndex(box->findText(before));
        }
        QVERIFY(checked > 0);
        QVERIFY2(problems.isEmpty(), qPrintable("\n" + problems.join('\n')));
    }
};

QTEST_MAIN(TestTextsFit)
#include "test_texts_fit.moc"
