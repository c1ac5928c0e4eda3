// The operator panel's command vocabulary, one table for every front-end, with the checks of the
// panel's two boxes (the cashier name and the cash amount).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/currency.h"
#include "common/journal.h"

namespace tillora {

class TServer;

enum class TPanelAction {
  ContPrint,
  CancelDoc,
  OpenDay,
  XReport,
  DepartReport,
  ZReport,
  FindNextDoc,
  Drawer,
  SetCashier,  // fills the cashier name box
  SetAmount,   // fills the amount box
};

// One command: the word the console, the page and --ctl take, the button it stands for (its
// component name, which the error journal names, and its hint) and what its argument is.
struct TPanelCommand {
  const char* Word;
  TPanelAction Action;
  const char* Button;    // "tbOpenDay"; nullptr for the two boxes
  const char* Hint;      // UTF-8, the button's tooltip or the box's label
  const char* Argument;  // how the console's help names the argument; nullptr when it takes none
};

std::span<const TPanelCommand> PanelCommands();
// nullptr for a word that is no command.
const TPanelCommand* FindPanelCommand(std::string_view word);
const TPanelCommand& CommandOf(TPanelAction action);
// "open, x, ..., cashier ИМЯ, amount СУММА" (code page 1251), for the answer to an unknown word.
std::string PanelCommandList();

// The amount box: 0 to 99 999 999.99 with at most two decimals, "." or "," as the point, blanks
// around it allowed. False, with the reason in Russian (code page 1251), for anything else.
bool ParseAmount(std::string_view text, TCurrency& amount, std::string& error);
inline constexpr int64_t kMaxAmountRaw = 999'999'999'900;  // 99 999 999.99

// The cashier name box: at most 40 characters (code page 1251, one byte each), no control bytes.
// An empty name is allowed: the register then gets its default cashier.
inline constexpr size_t kMaxCashierName = 40;
bool CheckCashierName(std::string_view name, std::string& error);

// What a register command reads from the panel's boxes, asked at the moment the call that needs
// the value is made (a reader may throw EConvertError, as an amount box without a number does).
struct TPanelBoxReaders {
  std::function<std::string()> Cashier;
  std::function<TCurrency()> Amount;
};

// Runs a register command (any action but the two boxes) through the server's handlers: while an
// operation waits for the register, the command waits until it has returned.
void RunRegisterCommand(TServer& server, TPanelAction action, const TPanelBoxReaders& boxes);

// The two boxes of a front-end that has no widgets (the console, --ctl).
struct TPanelBoxes {
  std::string Cashier;  // empty: none typed
  TCurrency Amount;
};

// The outcome of a command given as text; Error is Russian, code page 1251, empty when done.
struct TPanelReply {
  bool Ok = true;
  std::string Error;
};

// One command given as a word and its argument ("cashier" "Иванова И.И.", "amount" "150.00",
// "open" ""): a box command fills the box, a register command runs at once (waiting for the
// current operation as the buttons do) and reads the boxes when it needs them, so the boxes must
// outlive a command that waits. An unknown word is refused with the list of commands.
TPanelReply RunPanelLine(TServer& server, std::string_view word, std::string_view argument, TPanelBoxes& boxes);

// A whole request from a front-end that keeps no boxes of its own (the web page, the API): the
// command word, the amount ("" for 0) and the cashier name ("" for none). The values are checked
// now; the command runs once the current event has been handled, so that the answer to the
// request goes first, and then as a button would (after the current operation). A command taken
// leaves its line in errors.log naming who gave it.
TPanelReply PostPanelRequest(TServer& server, std::string_view word, std::string_view amount,
                             std::string_view cashier, const TActor& by);

// The errors.log line of a register command given from outside the server's own window or
// terminal: the word and the button's hint.
void WriteCommandLine(const TActor& by, const TPanelCommand& command);

}  // namespace tillora
