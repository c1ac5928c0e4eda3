// --check-config: the start-up run against the settings file, reporting instead of serving.
#pragma once

#include <cstdio>

#include <QString>

namespace tillora {

// --check-config: the ordinary start-up against the settings file (listener, register kind, the
// register's port and set-up), with every alert and question on `out` and every question
// answered as Escape would; then every setting the start-up read, its value and whether it is
// the default, and the keys of the file it did not read. 0 when nothing went wrong, else 1.
// Old journals are not deleted by a check.
int CheckConfig(const QString& settingsPath, FILE* out);

}  // namespace tillora
