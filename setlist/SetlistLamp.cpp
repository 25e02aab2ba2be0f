#include "setlist/SetlistLamp.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QSvgRenderer>

SetlistLamp::SetlistLamp(QWidget* parent) : QCheckBox(parent) {}

QString SetlistLamp::imagePath(const QString& state) const
{
    const QString prefix = QStringLiteral("enable");
    const QString name = objectName();
    bool ok = false;
    const int slot = name.startsWith(prefix) ? name.mid(prefix.size()).toInt(&ok) : -1;
    if (!ok || slot < 0)
        return QString();
    return QStringLiteral(":/ui/ui_images/setlistlabels/%1_setlist_%2.svg").arg(slot + 1).arg(state);
}

QPixmap SetlistLamp::imageFor(State state, const QSize& pixelSize)
{
    static const char* const names[] = {"off", "on", "pressed"};
    const QString path = imagePath(QLatin1String(names[state]));
    Rendered& kept = images[state];
    if (kept.path == path && kept.pixelSize == pixelSize)
        return kept.pixmap;
    kept = {path, pixelSize, QPixmap()};
    QPixmap& image = kept.pixmap;
    if (path.isEmpty())
        return image;
    // Rendered as the icon engine renders an image for the screen: the document's own size scaled into
    // the pixel size, on a transparent image.
    QSvgRenderer renderer(path);
    QSize size = renderer.defaultSize();
    if (!renderer.isValid() || size.isEmpty())
        return image;
    size.scale(pixelSize, Qt::KeepAspectRatio);
    QImage rendered(size, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(0x00000000);
    QPainter painter(&rendered);
    renderer.render(&painter);
    painter.end();
    image = QPixmap::fromImage(rendered);
    return image;
}

void SetlistLamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // The indicator: the state's image, rendered for the screen's pixels and drawn smoothly into the
    // indicator's rectangle, as the style draws an image rule's icon.
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    if (!indicator.isEmpty()) {
        const State state = isDown() ? Pressed : isChecked() ? On : Off;
        const QPixmap pixmap = imageFor(state, indicator.size() * painter.device()->devicePixelRatio());
        if (!pixmap.isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(indicator, pixmap);
            painter.restore();
        }
    }

    // The label (the lamps have none) and the focus frame, as the style draws them after the indicator.
    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    style()->drawControl(QStyle::CE_CheckBoxLabel, &label, &painter, this);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
