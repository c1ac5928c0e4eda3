// The pictures of the panel and the dialogs.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tillora {

// Every picture of the panel and the dialogs is drawn here, by the program itself.

enum class TButtonPicture {
  Clear,        // an eraser over pane lines
  ContPrint,    // a printer with a go-on arrow
  CancelDoc,    // a receipt struck out
  OpenDay,      // the sun rising over the counter
  XReport,      // a receipt marked X
  DepartReport, // a receipt with bars per department
  ZReport,      // a receipt marked Z
  FindNextDoc,  // a receipt and an arrow to the next one
  Drawer,       // the cash drawer pulled open
};

// A 24 x 24 tool button icon (with a sharper 48 x 48 version for dense screens).
QIcon ButtonIcon(TButtonPicture picture);
// The program's own icon: window, task bar and tray.
QIcon ApplicationIcon();

// The dialogs' 48 x 48 symbols.
QPixmap AlertSymbol();
QPixmap QuestionSymbol();
// A dialog's background, stretched over the whole window.
QPixmap DialogBackground(const QColor& top, const QColor& bottom);

}  // namespace tillora
