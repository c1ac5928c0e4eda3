// The operator panel's command table, the checks of its two boxes, and running a command.
#include "server/panel_commands.h"

#include <QTimer>

#include "common/codepage.h"
#include "server/server.h"

namespace tillora {
namespace {

// The order of the rows matters: PanelCommandList lists the words in it, and CommandOf falls back
// on the first row. Words must be unique, as the lookup stops at the first match. Hint and
// Argument are UTF-8 here and go through Ru before they are joined to a reply or a journal line.
constexpr TPanelCommand kCommands[] = {
    {"open", TPanelAction::OpenDay, "tbOpenDay", "Открытие смены", nullptr},
    {"x", TPanelAction::XReport, "tbXReport", "Чтение счетчиков (X)", nullptr},
    {"dept", TPanelAction::DepartReport, "tbDepartReport", "Отчет отделы", nullptr},
    {"z", TPanelAction::ZReport, "tbZReport", "Отчет с гашением (Z)", nullptr},
    {"cont", TPanelAction::ContPrint, "tbContPrint", "Продолжить печать", nullptr},
    {"cancel", TPanelAction::CancelDoc, "tbCancelDoc", "Отменить документ", nullptr},
    {"next", TPanelAction::FindNextDoc, "tbFindNextDoc", "Распечатать следующий документ", nullptr},
    {"drawer", TPanelAction::Drawer, "tbDrawer", "Открыть ящик", nullptr},
    {"cashier", TPanelAction::SetCashier, nullptr, "Кассир:", "ИМЯ"},
    {"amount", TPanelAction::SetAmount, nullptr, "Сумма внес/выпл:", "СУММА"},
};

bool IsBox(TPanelAction action) { return action == TPanelAction::SetCashier || action == TPanelAction::SetAmount; }

// The result points into the caller's text and is valid only as long as that text is. Blank text
// must return early, since substr from npos would throw.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

TPanelReply Refused(std::string error) { return {false, std::move(error)}; }

TPanelReply UnknownCommand(std::string_view word) {
  return Refused(Ru("Неизвестная команда «") + std::string(word) + Ru("»; команды: ") + PanelCommandList());
}

}  // namespace

std::span<const TPanelCommand> PanelCommands() { return kCommands; }

const TPanelCommand* FindPanelCommand(std::string_view word) {
  for (const TPanelCommand& command : kCommands)
    if (word == command.Word) return &command;
  return nullptr;
}

// Each action has a row today, so the fallback is reached only if an action is added without one.
const TPanelCommand& CommandOf(TPanelAction action) {
  for (const TPanelCommand& command : kCommands)
    if (command.Action == action) return command;
  return kCommands[0];
}

std::string PanelCommandList() {
  std::string list;
  for (const TPanelCommand& command : kCommands) {
    if (!list.empty()) list += ", ";
    list += command.Word;
    if (command.Argument) list += " " + Ru(command.Argument);
  }
  return list;
}

// Digits, then at most two after the point: what the panel's box, with its two decimals and
// its range, can hold. No sign, no exponent, no thousands' blanks.
bool ParseAmount(std::string_view text, TCurrency& amount, std::string& error) {
  const std::string_view digits = Trimmed(text);
  const size_t point = digits.find_first_of(".,");
  // Without a point, npos makes this the whole text. A second point, as in "1.2.3", stays in the
  // fraction and fails the digit check.
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  auto allDigits = [](std::string_view part) {
    for (char c : part)
      if (!IsDigit(c)) return false;
    return true;
  };
  int64_t raw = 0;
  // Both sides of a point need a digit: "150." and ".50" are refused, while "150" and "150,5"
  // pass.
  bool fits = !whole.empty() && allDigits(whole) && allDigits(fraction) && fraction.size() <= 2 &&
              (point == std::string_view::npos || !fraction.empty());
  for (size_t i = 0; fits && i < whole.size(); ++i) {
    raw = raw * 10 + (whole[i] - '0');
    // Tested after each digit, so a long run of digits stops the loop just past 99999999, long
    // before int64_t could overflow.
    fits = raw <= kMaxAmountRaw / TCurrency::kScale;
  }
  if (fits) {
    raw *= TCurrency::kScale;
    // A missing second decimal counts as 0. Raw values are ten-thousandths: "150.5" gives 1500000
    // + 5 * 1000 + 0 * 100 = 1505000.
    for (size_t i = 0; i < 2; ++i) raw += (i < fraction.size() ? fraction[i] - '0' : 0) * (i == 0 ? 1000 : 100);
    fits = raw <= kMaxAmountRaw;
  }
  if (!fits) {
    error = Ru("Сумма — число от 0 до 99999999.99, не больше двух знаков после точки (например, 150.00): «") +
            std::string(text) + Ru("»");
    return false;
  }
  // Written only on success, so a caller may pass its live box and keep the old amount when the
  // text is refused.
  amount = TCurrency::FromRaw(raw);
  return true;
}

bool CheckCashierName(std::string_view name, std::string& error) {
  if (name.size() > kMaxCashierName) {
    error = Ru("Имя кассира длиннее ") + std::to_string(kMaxCashierName) + Ru(" знаков");
    return false;
  }
  // The cast matters where char is signed: the Russian letters of code page 1251 lie above 0x7F,
  // would be negative there and would pass for control bytes.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') {
      error = Ru("Имя кассира содержит управляющие знаки");
      return false;
    }
  return true;
}

// Hands on the readers, not their values, so that a handler can ask for a box when it needs it.
// Only OpenDay and ZReport take any. The box actions do nothing here, as RunPanelLine fills the
// boxes itself.
void RunRegisterCommand(TServer& server, TPanelAction action, const TPanelBoxReaders& boxes) {
  switch (action) {
    case TPanelAction::ContPrint: return server.tbContPrintClick();
    case TPanelAction::CancelDoc: return server.tbCancelDocClick();
    case TPanelAction::OpenDay: return server.tbOpenDayClick(boxes.Cashier, boxes.Amount);
    case TPanelAction::XReport: return server.tbXReportClick();
    case TPanelAction::DepartReport: return server.tbDepartReportClick();
    case TPanelAction::ZReport: return server.tbZReportClick(boxes.Amount);
    case TPanelAction::FindNextDoc: return server.tbFindNextDocClick();
    case TPanelAction::Drawer: return server.tbDrawerClick();
    case TPanelAction::SetCashier:
    case TPanelAction::SetAmount: return;
  }
}

TPanelReply RunPanelLine(TServer& server, std::string_view word, std::string_view argument, TPanelBoxes& boxes) {
  const TPanelCommand* command = FindPanelCommand(word);
  if (!command) return UnknownCommand(word);
  std::string error;
  switch (command->Action) {
    case TPanelAction::SetCashier: {
      const std::string_view name = Trimmed(argument);
      if (!CheckCashierName(name, error)) return Refused(error);
      boxes.Cashier = name;
      return {};
    }
    case TPanelAction::SetAmount:
      if (!ParseAmount(argument, boxes.Amount, error)) return Refused(error);
      return {};
    default:
      // The readers refer to the caller's boxes, so a command that waits sees what was typed into
      // them meanwhile. The empty reply says that the command was passed to its handler, not that
      // the register succeeded.
      RunRegisterCommand(server, command->Action,
                         {[&boxes] { return boxes.Cashier; }, [&boxes] { return boxes.Amount; }});
      return {};
  }
}

void WriteCommandLine(const TActor& by, const TPanelCommand& command) {
  WriteActorLine(by, std::string(command.Word) + " (" + Ru(command.Hint) + ")");
}

TPanelReply PostPanelRequest(TServer& server, std::string_view word, std::string_view amount,
                             std::string_view cashier, const TActor& by) {
  const TPanelCommand* command = FindPanelCommand(word);
  // The box words are refused as unknown: the boxes here last for this one request, so filling one
  // would change nothing for the next.
  if (!command || IsBox(command->Action)) return UnknownCommand(word);
  TPanelBoxes boxes;
  std::string error;
  // A blank amount skips the parser, which would refuse it, and leaves the box at its default.
  if (!Trimmed(amount).empty() && !ParseAmount(amount, boxes.Amount, error)) return Refused(error);
  if (!CheckCashierName(Trimmed(cashier), error)) return Refused(error);
  boxes.Cashier = Trimmed(cashier);
  // Written after all the checks and before the command is queued, so a refused request leaves no
  // such line.
  WriteCommandLine(by, *command);
  // The boxes are captured by value because the local ones are gone when this runs. With the
  // server as context object, Qt drops the call if the server is destroyed first.
  QTimer::singleShot(0, &server, [&server, action = command->Action, boxes] {
    // Each reader takes its own copy again, so it stays valid after this lambda has been
    // destroyed, should the command still be waiting.
    RunRegisterCommand(server, action, {[boxes] { return boxes.Cashier; }, [boxes] { return boxes.Amount; }});
  });
  return {};
}

}  // namespace tillora
