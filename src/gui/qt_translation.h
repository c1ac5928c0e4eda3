// Qt's own texts (the message boxes' standard buttons) in the system's language.
#pragma once

#include <QLocale>

namespace tillora {

// Qt's own texts (the standard buttons of the message boxes: Retry/Cancel, OK/Cancel, Yes/No) in
// the language of `locale`, from the translations installed with Qt. False when there is none
// for it; the texts then stay English. A later call replaces the earlier translation.
bool InstallQtTranslation(const QLocale& locale = QLocale::system());
void RemoveQtTranslation();

}  // namespace tillora
