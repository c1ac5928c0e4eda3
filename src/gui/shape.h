// A rectangle outline that acts as a button.
#pragma once

#include <QColor>
#include <QWidget>

namespace tillora {

// A rectangle outline that acts as a button: any mouse button pressed on it counts.
class TShape : public QWidget {
  Q_OBJECT
 public:
  TShape(const QColor& outline, const QRect& geometry, QWidget* parent);

 signals:
  void MouseDown();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QColor FOutline;
};

}  // namespace tillora
