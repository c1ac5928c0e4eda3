// A rectangle outline that acts as a button.
#include "gui/shape.h"

#include <QMouseEvent>
#include <QPainter>

namespace tillora {

TShape::TShape(const QColor& outline, const QRect& geometry, QWidget* parent)
    : QWidget(parent), FOutline(outline) {
  setGeometry(geometry);
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A dark hairline around the coloured frame keeps it visible on any background.
  painter.setPen(QPen(QColor(0, 0, 0, 70), 1));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setPen(QPen(FOutline, 2));
  painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
}

void TShape::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit MouseDown();
}

}  // namespace tillora
