// The server's counters as Prometheus text.
#include "web/web_metrics.h"

#include <chrono>

#include "server/server.h"

namespace tillora {

// Builds the whole page in one pass from the server's current state, with the number of open
// questions handed in by the caller. It takes no lock, so it belongs on the server's own thread.
QByteArray MetricsText(TServer& server, size_t questionsWaiting) {
  const TPrintCounts& counts = server.PrintQueue().Counts();
  QByteArray text;
  // Appends one metric as three lines: help, type, then the sample, so a queue of 3 ends in
  // "tillora_queue_length 3". Nothing is escaped: a help text must stay on one line, without
  // backslashes.
  auto metric = [&text](const char* name, const char* type, const char* help, const QByteArray& value) {
    text += QByteArray("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " + value +
            "\n";
  };
  metric("tillora_receipts_printed_total", "counter", "Documents closed on the register.",
         QByteArray::number(qulonglong(counts.Printed)));
  metric("tillora_receipts_failed_total", "counter", "Documents that ended before their closing, or whose closing is in doubt.",
         QByteArray::number(qulonglong(counts.Failed)));
  metric("tillora_receipts_dropped_total", "counter", "Print requests emptied from the queue unprinted.",
         QByteArray::number(qulonglong(counts.Dropped)));
  metric("tillora_queue_length", "gauge", "Print requests waiting, the one printing included.",
         QByteArray::number(qulonglong(server.State().FPrintQueue.size())));
  metric("tillora_register_online", "gauge", "1 when the register answered its last line or its set-up.",
         server.RegisterStatus().OnLine ? "1" : "0");
  metric("tillora_questions_waiting", "gauge", "Questions waiting for the operator's answer.",
         QByteArray::number(qulonglong(questionsWaiting)));
  // Until a first line has succeeded the metric is left out altogether, since a 0 would read as an
  // exchange just made.
  if (counts.LastLineOkAt) {
    // The steady clock keeps the age right when the system time is changed.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - *counts.LastLineOkAt).count();
    // Fixed notation with three decimals: 2.5 seconds is written as 2.500.
    metric("tillora_seconds_since_last_exchange", "gauge", "Seconds since the register last printed a line.",
           QByteArray::number(seconds, 'f', 3));
  }
  return text;
}

}  // namespace tillora
