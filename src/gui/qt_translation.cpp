// Qt's own texts in the system's language.
#include "gui/qt_translation.h"

#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tillora {
namespace {

// Keeps the one installed translator alive, since QCoreApplication stores only a pointer to it and
// does not take ownership.
std::unique_ptr<QTranslator> gTranslator;

}  // namespace

bool InstallQtTranslation(const QLocale& locale) {
  // Runs before the load, so a failed load leaves no translation installed, not even the earlier
  // one.
  RemoveQtTranslation();
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  QCoreApplication::installTranslator(translator.get());
  gTranslator = std::move(translator);
  return true;
}

void RemoveQtTranslation() {
  if (!gTranslator) return;
  QCoreApplication::removeTranslator(gTranslator.get());
  gTranslator.reset();
}

}  // namespace tillora
