// The server's counters as Prometheus text.
#pragma once

#include <cstddef>

#include <QByteArray>

namespace tillora {

class TServer;

QByteArray MetricsText(TServer& server, size_t questionsWaiting);

}  // namespace tillora
