#pragma once
#include <QSlider>

// A slider that only shows a value: a mouse press neither moves the handle nor starts a drag.
class ReadOnlySlider : public QSlider {
    Q_OBJECT
public:
    explicit ReadOnlySlider(QWidget* parent = nullptr) : QSlider(parent) {}

protected:
    void mousePressEvent(QMouseEvent*) override {}
};
