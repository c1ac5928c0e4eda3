// A program text (code page 1251, lines broken by CR LF) as the screen shows it.
#pragma once

#include <string>

#include <QFont>
#include <QString>

namespace tillora {

// A program text (code page 1251, lines broken by CR LF) as the screen shows it.
QString ScreenText(const std::string& cp1251);
// What the operator types, back in the program's code page.
std::string ProgramText(const QString& screen);

// "MS Sans Serif" 8 point, the panel's and the dialogs' font; a free sans serif stands in
// where that one is not installed.
QFont PanelFont();

}  // namespace tillora
