// Starting the web page when the settings ask for one.
#pragma once

#include <memory>

#include <QObject>

namespace tillora {

class TServer;

// Starts the web page when the settings ask for one; says on the server pane and in errors.log
// why it does not start when it cannot. nullptr when there is none. The program only keeps what
// it gets for as long as the server runs.
std::unique_ptr<QObject> StartWebFrontEnd(TServer& server);

}  // namespace tillora
