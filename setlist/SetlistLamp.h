#pragma once
// A setlist slot's numbered enable lamp: a check box drawn as the slot's number image ("off", "on", or
// "pressed" while held down), from ":/ui/ui_images/setlistlabels/<slot + 1>_setlist_<state>.svg".
// It draws the image itself, as the style would (indicator, empty label, focus frame), rendering each
// image once at the screen's pixel size; through the style sheet every image was read, measured and
// rendered twice per lamp, which made the Setlist tab's first showing slow.
#include <QCheckBox>
#include <QPixmap>

class SetlistLamp : public QCheckBox {
    Q_OBJECT
public:
    explicit SetlistLamp(QWidget* parent = nullptr);

    // The image for a lamp state: "off", "on" or "pressed"; empty for an object name that is no "enableN".
    QString imagePath(const QString& state) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum State { Off, On, Pressed };
    // The state's image rendered for `pixelSize` device pixels, kept until the size or the image changes.
    QPixmap imageFor(State state, const QSize& pixelSize);

    struct Rendered {
        QString path;
        QSize pixelSize;
        QPixmap pixmap;
    };
    Rendered images[3];
};
