// The panel commands the page sends.
#pragma once

#include <string>

#include <QJsonObject>

#include "common/journal.h"

namespace tillora {

class TServer;

// Starts the command a page's body names ({"command":"x"}, with "cashier" and "amount" for those
// that take them) once the caller's answer has gone; the reason (UTF-8) when it cannot, empty
// otherwise. `by`: who gave it, for errors.log.
std::string StartPanelCommand(TServer& server, const QJsonObject& body, const TActor& by);

}  // namespace tillora
