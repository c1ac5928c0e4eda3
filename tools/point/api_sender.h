#pragma once

#include <string>

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include "tools/point/receipt_file.h"

namespace tillora::point {

// The receipt file as the receipt API's request body (`POST /api/v1/receipts`). The close line's
// text and tax group have no place there: the register's own close is used.
QJsonObject ApiReceipt(const TReceipt& receipt, const std::string& id);

// A new receipt id, unique for every run: a resend of the same receipt must use the one it printed.
std::string FreshReceiptId();
// 1 to 64 of A-Za-z0-9._-, as the API takes them.
bool IsReceiptId(const std::string& id);

struct TApiOptions {
  QUrl Server;          // http(s)://host:port of the web listener
  QString Token;
  std::string Id;       // empty: a fresh one
  int WaitSeconds = 60;
};

enum class TApiOutcome { Printed, NotPrinted, NoConnection };

// Sends the receipt and, while its outcome is not final, the same request again with what is left
// of the wait (the server keeps each id printed at most once). Prints the number, or the status or
// the server's problem.
TApiOutcome SendOverApi(const TApiOptions& options, const TReceipt& receipt);

}  // namespace tillora::point
