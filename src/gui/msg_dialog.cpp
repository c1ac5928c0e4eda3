// What the alert and the question dialogs share: the window, the message, the beeps.
#include "gui/msg_dialog.h"

#include <QKeyEvent>

#include "gui/beep.h"
#include "gui/pictures.h"
#include "gui/screen_text.h"

namespace tillora {
namespace {

// Font and palette are copied, changed in one property and set back, so the family, size and other
// colours stay as the label had them.
void SetBoldInColour(QLabel& label, const QColor& colour) {
  QFont bold = label.font();
  bold.setBold(true);
  label.setFont(bold);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
}

}  // namespace

TMsgDialog::TMsgDialog(const QColor& backgroundTop, const QColor& backgroundBottom, const QPixmap& symbol,
                       const QSize& clientSize, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      Image2(new QLabel(this)),
      Image1(new QLabel(this)),
      Text(new QLabel(this)),
      Timer1(new QTimer(this)) {
  setWindowTitle(QString());
  setFont(PanelFont());
  setFocusPolicy(Qt::StrongFocus);
  resize(clientSize);

  // Image2 was created first and so lies beneath its siblings; created later, it would cover the
  // symbol and the message.
  Image2->setPixmap(DialogBackground(backgroundTop, backgroundBottom));
  Image2->setScaledContents(true);
  Image2->setGeometry(rect());
  Image1->setPixmap(symbol);
  Image1->setGeometry(8, 8, 48, 48);

  SetBoldInColour(*Text, QColor(0, 0, 128));
  Text->setTextFormat(Qt::PlainText);
  Text->setWordWrap(true);
  Text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Timer1->setInterval(kToneInterval);
  connect(Timer1, &QTimer::timeout, this, &TMsgDialog::SoundTones);
}

TShape* TMsgDialog::AddShape(const QRect& geometry, const QColor& outline, const QString& caption,
                             const QColor& captionColor, QLabel*& label) {
  label = new QLabel(caption, this);
  SetBoldInColour(*label, captionColor);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->adjustSize();

  QRect frame = geometry;
  const int padding = 8;
  // With a frame 169 wide, a caption of 160 needs 160 + 16 = 176, so the frame grows to 176 about
  // the same centre; one of 150 needs 166 and leaves it alone.
  if (label->width() + 2 * padding > frame.width()) {
    const QPoint centre = frame.center();
    frame.setWidth(label->width() + 2 * padding);
    frame.moveCenter(centre);
  }
  auto* shape = new TShape(outline, frame, this);
  QRect labelGeometry = label->geometry();
  labelGeometry.moveCenter(frame.center());
  label->setGeometry(labelGeometry);
  // The label was created before the shape, so the shape would otherwise be stacked over the
  // caption.
  label->raise();
  return shape;
}

int TMsgDialog::ShowModalText(const QString& text) {
  // The open dialog keeps its text and loop. The second one is not visible yet, so its own call
  // goes straight to exec, and it is destroyed once that returns.
  if (isVisible()) {
    std::unique_ptr<TMsgDialog> another = CreateAnother();
    another->Timer1->setInterval(Timer1->interval());
    another->move(pos() + QPoint(24, 24));
    return another->ShowModalText(text);
  }
  Text->setText(text);
  return exec();
}

bool TMsgDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // Starting a running timer would begin its interval anew, so coming back to an open dialog
    // sounds the tones at once but leaves the rhythm as it was.
    if (!Timer1->isActive()) Timer1->start();
    SoundTones();
  }
  return QDialog::event(event);
}

void TMsgDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      accept();
      break;
    case Qt::Key_Escape:
      done(EscapeResult());
      break;
    default:
      event->ignore();
  }
}

void TMsgDialog::resizeEvent(QResizeEvent* event) {
  Image2->setGeometry(rect());
  QDialog::resizeEvent(event);
}

void TMsgDialog::hideEvent(QHideEvent* event) {
  // The dialog outlives its closing, so a running timer would go on beeping with no window shown;
  // the next activation starts it again.
  Timer1->stop();
  QDialog::hideEvent(event);
}

void TMsgDialog::SoundTones() {
  Beep(2200, 50);
  Beep(2640, 50);
  Beep(2200, 50);
}

}  // namespace tillora
