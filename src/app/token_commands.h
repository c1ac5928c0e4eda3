// tillora --add-token, --list-tokens, --remove-token: the receipt API's tokens file kept from a shell.
#pragma once

#include <cstdio>
#include <string>

#include <QString>

namespace tillora {

enum class TTokenCommand { Add, List, Remove };

// Runs one token command against the tokens file of the settings at `settingsPath` ([Api]
// TokenFile, default tillora-tokens.ini beside them). Add prints the new token once on `out` and
// where it is kept on `err`. Exit code: 0 done, 1 the file cannot be read or written or the name
// is taken (or, to remove, unknown), 2 a name or rights that cannot be used.
int RunTokenCommand(TTokenCommand command, const QString& settingsPath, const std::string& name,
                    const std::string& rights, FILE* out, FILE* err);

}  // namespace tillora
