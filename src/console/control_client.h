// `tillora --ctl`: one request to a running server's control socket, its answer printed.
#pragma once

#include <cstdio>

#include <QString>

namespace tillora {

// The socket of the server whose journals are in the current folder; where there is none, that of
// the installed service (its working folder).
QString DefaultControlSocket();

// Sends `line` (UTF-8 words, "status", "answer ok", "x", ...) and prints the answer: on `out`
// when it was done (exit code 0), on `err` when it was refused or no server answers (1).
int RunControlClient(const QString& socketPath, const QString& line, FILE* out, FILE* err);

}  // namespace tillora
