// What the alert and the question dialogs share.
#pragma once

#include <memory>

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "gui/shape.h"

namespace tillora {

// What the alert and the question have in common: an always-on-top tool window with a
// background picture, a symbol and the message; it takes Enter, Space and Escape itself (it
// holds no focusable control), sounds three tones whenever it becomes the active window and
// every Timer1 interval while it stays open, and is hidden, not destroyed, when it closes.
class TMsgDialog : public QDialog {
  Q_OBJECT
 public:
  // The tones' interval while the dialog is open.
  static constexpr int kToneInterval = 3000;

  // Shows the text and returns when the operator has closed the dialog: QDialog::Accepted when
  // confirmed, QDialog::Rejected when cancelled. A call that comes while the dialog is already
  // open (from an event handled in its loop) is shown in a second instance above it, so that
  // neither message is lost.
  int ShowModalText(const QString& text);

  QLabel* Image2;  // the background
  QLabel* Image1;  // the symbol
  QLabel* Text;    // the message
  QTimer* Timer1;  // repeats the tones

 protected:
  TMsgDialog(const QColor& backgroundTop, const QColor& backgroundBottom, const QPixmap& symbol,
             const QSize& clientSize, QWidget* parent);
  virtual std::unique_ptr<TMsgDialog> CreateAnother() const = 0;
  virtual int EscapeResult() const = 0;
  // A shape framing a bold caption. The caption sits in the middle of its shape, and the shape
  // widens about its centre where the screen's font is wider than the one the layout was drawn
  // for. Mouse presses fall through the caption to the shape.
  TShape* AddShape(const QRect& geometry, const QColor& outline, const QString& caption,
                   const QColor& captionColor, QLabel*& label);

  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void SoundTones();
};

}  // namespace tillora
