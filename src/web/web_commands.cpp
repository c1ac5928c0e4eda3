// The panel commands the page sends.
#include "web/web_commands.h"

#include "common/codepage.h"
#include "server/panel_commands.h"

namespace tillora {

// The panel's own table and checks: a command runs after the answer has gone, so that the
// register's work does not hold the connection, and one during an operation waits for it as the
// window's buttons do.
std::string StartPanelCommand(TServer& server, const QJsonObject& body, const TActor& by) {
  // Money is decimal text, never a JSON number, which would come as a binary fraction.
  if (body.contains("amount") && !body.value("amount").isString())
    return R"(amount: a decimal text such as "150.00")";
  const TPanelReply reply =
      PostPanelRequest(server, body.value("command").toString().toStdString(),
                       body.value("amount").toString().toStdString(),
                       Utf8ToCp1251(body.value("cashier").toString().toStdString()), by);
  return reply.Ok ? std::string() : Cp1251ToUtf8(reply.Error);
}

}  // namespace tillora
