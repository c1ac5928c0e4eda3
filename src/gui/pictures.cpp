// The pictures of the panel and the dialogs, drawn by the program.
#include "gui/pictures.h"

#include <functional>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace tillora {
namespace {

using TPaint = std::function<void(QPainter&)>;

// QColor can be built before the application object exists, but QPixmap cannot, so only colours
// stand at namespace scope and the pictures are painted inside functions.
const QColor kOutline(60, 60, 70);
const QColor kPaper(252, 252, 246);
const QColor kPrintLine(150, 150, 160);
const QColor kRed(205, 40, 40);
const QColor kGreen(40, 150, 60);
const QColor kBlue(30, 90, 190);

// Paints in a square of `units` x `units` whatever the pixel size, antialiased.
QPixmap Painted(int pixels, qreal units, const TPaint& paint) {
  QPixmap pixmap(pixels, pixels);
  // A new pixmap holds undefined pixels; clearing it first lets the window show through wherever
  // the painter draws nothing.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // At 48 pixels for 24 units one unit is 2 pixels, at 16 pixels it is two thirds of one; pen
  // widths scale along with the shapes.
  painter.scale(pixels / units, pixels / units);
  paint(painter);
  return pixmap;
}

// Each size is painted afresh from the same strokes instead of being scaled from one bitmap, which
// keeps the edges sharp.
QIcon PaintedIcon(const TPaint& paint) {
  QIcon icon;
  for (int pixels : {16, 24, 32, 48}) icon.addPixmap(Painted(pixels, 24, paint));
  return icon;
}

// Round caps also matter to drawPoint: they make a single point a round dot as wide as the pen,
// which the two dialog symbols use.
QPen Pen(const QColor& color, qreal width) {
  return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A till receipt torn off at the bottom, with `lines` printed lines from `firstLineY`.
void Receipt(QPainter& p, const QRectF& r, int lines, qreal firstLineY) {
  QPainterPath paper;
  paper.moveTo(r.left(), r.top());
  paper.lineTo(r.right(), r.top());
  paper.lineTo(r.right(), r.bottom());
  const int teeth = 4;
  // The torn edge runs from right to left. For a receipt 13 wide a step is 3.25: the path rises
  // 1.5 at half a step, returns to the bottom at the full step, and reaches the left corner after
  // the fourth tooth.
  const qreal step = r.width() / teeth;
  for (int i = 0; i < teeth; ++i) {
    paper.lineTo(r.right() - step * (i + 0.5), r.bottom() - 1.5);
    paper.lineTo(r.right() - step * (i + 1), r.bottom());
  }
  paper.closeSubpath();
  p.setPen(Pen(kOutline, 1));
  p.setBrush(kPaper);
  p.drawPath(paper);
  p.setPen(Pen(kPrintLine, 1));
  for (int i = 0; i < lines; ++i) {
    const qreal y = firstLineY + i * 2.5;
    // Lines with an odd index end 2 units earlier, so the print looks ragged like real text.
    p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - (i % 2 ? 4.5 : 2.5), y));
  }
}

// A small round badge in the lower right corner, the usual place of an action mark.
void Badge(QPainter& p, const QColor& color) {
  // Radius 5.8 plus half the pen, 0.6, reaches 23.9 from the centre at 17.5, just inside the 24
  // units. The white pen and the coloured brush stay set, so callers choose their own for the mark
  // on top.
  p.setPen(Pen(Qt::white, 1.2));
  p.setBrush(color);
  p.drawEllipse(QPointF(17.5, 17.5), 5.8, 5.8);
}

void PaintClear(QPainter& p) {
  p.setPen(Pen(kOutline, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 2.5, 15, 14));
  p.setPen(Pen(kPrintLine, 1.2));
  for (qreal y : {6.0, 9.0, 12.0}) p.drawLine(QPointF(5, y), QPointF(15, y));
  // The eraser is drawn level around its own origin, then moved and tilted as a whole; its two
  // parts meet at x = 2.
  p.save();
  p.translate(15.5, 16.5);
  p.rotate(-40);
  p.setPen(Pen(kOutline, 1));
  p.setBrush(QColor(235, 120, 140));
  p.drawRoundedRect(QRectF(-7, -3.5, 9, 7), 1.2, 1.2);
  p.setBrush(QColor(70, 120, 200));
  p.drawRoundedRect(QRectF(2, -3.5, 5, 7), 1.2, 1.2);
  p.restore();
}

// Drawing order gives the depth: the body hides the foot of the upper sheet, and the lower sheet
// lies over the body as if coming out of it. PaintContPrint uses this as its base.
void PaintPrinter(QPainter& p) {
  p.setPen(Pen(kOutline, 1));
  p.setBrush(kPaper);
  p.drawRect(QRectF(6.5, 2.5, 10, 7));
  QLinearGradient body(0, 8, 0, 17);
  body.setColorAt(0, QColor(200, 204, 212));
  body.setColorAt(1, QColor(130, 136, 148));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(2.5, 8.5, 18, 9), 2, 2);
  p.setBrush(kPaper);
  p.drawRect(QRectF(6.5, 14.5, 10, 6));
  p.setPen(Pen(kPrintLine, 1));
  p.drawLine(QPointF(8.5, 17), QPointF(14.5, 17));
}

void PaintContPrint(QPainter& p) {
  PaintPrinter(p);
  Badge(p, kGreen);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(15.5, 14.5), QPointF(21, 17.5), QPointF(15.5, 20.5)}));
}

void PaintCancelDoc(QPainter& p) {
  Receipt(p, QRectF(3.5, 1.5, 13, 19), 5, 5);
  Badge(p, kRed);
  p.setPen(Pen(Qt::white, 1.8));
  p.drawLine(QPointF(15.3, 15.3), QPointF(19.7, 19.7));
  p.drawLine(QPointF(19.7, 15.3), QPointF(15.3, 19.7));
}

void PaintOpenDay(QPainter& p) {
  const QPointF centre(12, 15);
  p.setPen(Pen(QColor(235, 150, 20), 1.6));
  for (int ray = 0; ray < 7; ++ray) {
    p.save();
    p.translate(centre);
    // Angles grow clockwise here, so -90 points up. Ray 3 stands upright, rays 0 and 6 lie at -174
    // and -6 degrees, and the fan thus stays just above the horizon.
    p.rotate(-90 + (ray - 3) * 28);
    p.drawLine(QPointF(7.5, 0), QPointF(10.5, 0));
    p.restore();
  }
  QRadialGradient sun(centre, 6.5);
  sun.setColorAt(0, QColor(255, 230, 90));
  sun.setColorAt(1, QColor(245, 160, 20));
  p.setPen(Pen(QColor(200, 110, 10), 1));
  p.setBrush(sun);
  // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the half circle, here the upper
  // one.
  p.drawChord(QRectF(centre.x() - 6, centre.y() - 6, 12, 12), 0, 180 * 16);
  p.setPen(Pen(kOutline, 1.6));
  p.drawLine(QPointF(1.5, 15.5), QPointF(22.5, 15.5));
  p.setPen(Pen(kBlue, 1.4));
  p.drawLine(QPointF(5, 19), QPointF(19, 19));
  p.drawLine(QPointF(8, 22), QPointF(16, 22));
}

// A receipt with a large mark over its lower part; the caller draws the mark's strokes.
void MarkedReceipt(QPainter& p, const QColor& color) {
  // Two lines, at 5 and 7.5, leave the paper free below for the mark, which starts at y = 11.
  Receipt(p, QRectF(4.5, 1.5, 15, 21), 2, 5);
  p.setPen(Pen(color, 2.4));
  p.setBrush(Qt::NoBrush);
}

void PaintXReport(QPainter& p) {
  MarkedReceipt(p, kBlue);
  p.drawLine(QPointF(8.5, 11), QPointF(15.5, 18.5));
  p.drawLine(QPointF(15.5, 11), QPointF(8.5, 18.5));
}

void PaintZReport(QPainter& p) {
  MarkedReceipt(p, kRed);
  p.drawPolyline(QPolygonF({QPointF(8.5, 11), QPointF(15.5, 11), QPointF(8.5, 18.5), QPointF(15.5, 18.5)}));
}

void PaintDepartReport(QPainter& p) {
  Receipt(p, QRectF(4.5, 1.5, 15, 21), 1, 5);
  const QColor colors[] = {QColor(60, 140, 220), QColor(240, 160, 30), QColor(70, 170, 80)};
  const qreal heights[] = {5, 9, 7};
  p.setPen(Pen(kOutline, 0.8));
  for (int i = 0; i < 3; ++i) {
    p.setBrush(colors[i]);
    // The bars share the base line at 18.5 and grow upwards: a height of 9 puts the top at 9.5,
    // clear of the printed line at 5.
    p.drawRect(QRectF(7.5 + i * 3.2, 18.5 - heights[i], 2.6, heights[i]));
  }
}

void PaintFindNextDoc(QPainter& p) {
  Receipt(p, QRectF(2.5, 1.5, 13, 19), 5, 5);
  Badge(p, kBlue);
  p.setPen(Pen(Qt::white, 1.7));
  p.drawLine(QPointF(14.5, 17.5), QPointF(20, 17.5));
  p.drawPolyline(QPolygonF({QPointF(17.5, 15), QPointF(20.2, 17.5), QPointF(17.5, 20)}));
}

void PaintDrawer(QPainter& p) {
  QLinearGradient cabinet(0, 3, 0, 14);
  cabinet.setColorAt(0, QColor(110, 116, 128));
  cabinet.setColorAt(1, QColor(70, 74, 84));
  p.setPen(Pen(kOutline, 1));
  p.setBrush(cabinet);
  p.drawRoundedRect(QRectF(2.5, 3.5, 19, 10), 1.5, 1.5);
  // The tray slides out towards the viewer, showing a note and coins.
  p.setBrush(QColor(225, 228, 234));
  // The near edge is 22 wide against 19 at the cabinet, which makes the tray seem to come forward.
  p.drawPolygon(QPolygonF({QPointF(2.5, 13.5), QPointF(21.5, 13.5), QPointF(23, 21.5), QPointF(1, 21.5)}));
  p.setBrush(QColor(120, 190, 110));
  p.drawRect(QRectF(4.5, 15, 7, 4));
  p.setBrush(QColor(240, 200, 60));
  p.drawEllipse(QPointF(15, 17.3), 2, 2);
  p.drawEllipse(QPointF(19, 17.3), 2, 2);
  p.setPen(Pen(QColor(40, 40, 48), 1.4));
  p.drawLine(QPointF(9.5, 20.2), QPointF(14.5, 20.2));
}

void PaintApplication(QPainter& p) {
  QLinearGradient back(0, 0, 0, 24);
  back.setColorAt(0, QColor(40, 110, 200));
  back.setColorAt(1, QColor(20, 60, 140));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
  Receipt(p, QRectF(6.5, 3, 11, 18), 4, 7);
  p.setPen(Pen(kRed, 1.6));
  // The receipt's four lines end at 14.5, so the red stroke takes the place of a fifth one at 17.
  p.drawLine(QPointF(9, 17), QPointF(15, 17));
}

TPaint PaintOf(TButtonPicture picture) {
  switch (picture) {
    case TButtonPicture::Clear: return PaintClear;
    case TButtonPicture::ContPrint: return PaintContPrint;
    case TButtonPicture::CancelDoc: return PaintCancelDoc;
    case TButtonPicture::OpenDay: return PaintOpenDay;
    case TButtonPicture::XReport: return PaintXReport;
    case TButtonPicture::DepartReport: return PaintDepartReport;
    case TButtonPicture::ZReport: return PaintZReport;
    case TButtonPicture::FindNextDoc: return PaintFindNextDoc;
    case TButtonPicture::Drawer: return PaintDrawer;
  }
  // Reached only by a value outside the enumeration, which gets the Clear picture instead of an
  // empty function that would throw when called.
  return PaintClear;
}

}  // namespace

QIcon ButtonIcon(TButtonPicture picture) { return PaintedIcon(PaintOf(picture)); }

QIcon ApplicationIcon() { return PaintedIcon(PaintApplication); }

QPixmap AlertSymbol() {
  // Units equal pixels here, and 48 is also the size of the label that shows the symbol in
  // TMsgDialog.
  return Painted(48, 48, [](QPainter& p) {
    QPainterPath triangle;
    triangle.moveTo(24, 4);
    triangle.lineTo(45, 42);
    triangle.lineTo(3, 42);
    triangle.closeSubpath();
    QLinearGradient fill(0, 4, 0, 42);
    fill.setColorAt(0, QColor(255, 220, 80));
    fill.setColorAt(1, QColor(240, 160, 20));
    p.setPen(Pen(QColor(150, 90, 0), 2.5));
    p.setBrush(fill);
    p.drawPath(triangle);
    p.setPen(Pen(QColor(40, 30, 10), 5));
    p.drawLine(QPointF(24, 16), QPointF(24, 29));
    p.drawPoint(QPointF(24, 36));
  });
}

QPixmap QuestionSymbol() {
  return Painted(48, 48, [](QPainter& p) {
    // The gradient's centre lies up and left of the disc's centre at (24, 24), so the disc looks
    // like a ball lit from there.
    QRadialGradient fill(QPointF(18, 16), 26);
    fill.setColorAt(0, QColor(110, 170, 250));
    fill.setColorAt(1, QColor(20, 70, 170));
    p.setPen(Pen(QColor(10, 40, 110), 2));
    p.setBrush(fill);
    p.drawEllipse(QPointF(24, 24), 21, 21);
    QPainterPath mark;
    mark.moveTo(17, 18.5);
    mark.cubicTo(17, 9.5, 31, 9.5, 31, 18);
    mark.cubicTo(31, 24, 24, 23.5, 24, 30);
    p.setPen(Pen(Qt::white, 5));
    // Without this the gradient brush would still be set and drawPath would fill the area inside
    // the curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
    p.drawPoint(QPointF(24, 37));
  });
}

QPixmap DialogBackground(const QColor& top, const QColor& bottom) {
  // The size need not match the dialog, since TMsgDialog stretches the picture over its whole
  // area.
  const QSize size(360, 240);
  QPixmap pixmap(size);
  QPainter p(&pixmap);
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.fillRect(pixmap.rect(), fill);
  // Lighter behind the message, where the text is read, fading out towards the buttons.
  QLinearGradient sheen(0, 0, 0, size.height() * 0.7);
  sheen.setColorAt(0, QColor(255, 255, 255, 150));
  // The sheen ends at 240 * 0.7 = 168; below that the gradient continues its last colour, which is
  // fully transparent and leaves the fill as it is.
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(pixmap.rect(), sheen);
  return pixmap;
}

}  // namespace tillora
