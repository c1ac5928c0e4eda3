// A program text as the screen shows it.
#include "gui/screen_text.h"

#include <QStringList>

#include "common/codepage.h"

namespace tillora {

// Converts texts between code page 1251 and Qt strings. CR LF pairs are replaced before lone CRs;
// the other order would make two line breaks of each pair.
QString ScreenText(const std::string& cp1251) {
  QString text = QString::fromStdString(Cp1251ToUtf8(cp1251));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Line feeds are not turned back into CR LF here.
std::string ProgramText(const QString& screen) { return Utf8ToCp1251(screen.toStdString()); }

QFont PanelFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("DejaVu Sans")});
  font.setPointSize(8);
  return font;
}

}  // namespace tillora
