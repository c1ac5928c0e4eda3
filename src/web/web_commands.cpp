// The panel commands the page sends.
#include "web/web_commands.h"

#include <functional>

#include <QTimer>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/currency.h"
#include "server/server.h"
#include "server/server_texts.h"

namespace tillora {

// A panel command runs after the answer has gone: the register's work must not hold the
// connection, and a command during an operation waits for it as the window's buttons do.
std::string StartPanelCommand(TServer& server, const QJsonObject& body) {
  const std::string command = body.value("command").toString().toStdString();
  const std::string cashier = Utf8ToCp1251(
      body.value("cashier").toString(QString::fromStdString(Cp1251ToUtf8(Ru("Кассир1")))).toStdString());
  TCurrency amount;
  try {
    amount = StrToCurr(body.value("amount").toString("0").replace(',', '.').toStdString(), '.');
  } catch (const EConvertError&) {
    return "amount needs a number such as 150.00";
  }
  auto cashierName = [cashier] { return cashier; };
  auto cash = [amount] { return amount; };
  TServer* s = &server;
  std::function<void()> run;
  if (command == "open") run = [s, cashierName, cash] { s->tbOpenDayClick(cashierName, cash); };
  else if (command == "x") run = [s] { s->tbXReportClick(); };
  else if (command == "dept") run = [s] { s->tbDepartReportClick(); };
  else if (command == "z") run = [s, cash] { s->tbZReportClick(cash); };
  else if (command == "cont") run = [s] { s->tbContPrintClick(); };
  else if (command == "cancel") run = [s] { s->tbCancelDocClick(); };
  else if (command == "next") run = [s] { s->tbFindNextDocClick(); };
  else if (command == "drawer") run = [s] { s->tbDrawerClick(); };
  else return "unknown command";
  QTimer::singleShot(0, &server, run);
  return {};
}

}  // namespace tillora
