// The terminal front-end: the operator seam on stdout and the panel's commands from stdin.
#include "console/console.h"

#include <cstdio>
#include <cstdlib>

#include <QEventLoop>
#include <QMetaObject>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/number_format.h"
#include "console/input_reader.h"
#include "server/server.h"

namespace tillora {
namespace {

// Inner line breaks of a text shown on one console line. Other control bytes (a point's text may
// hold any) are shown as blanks: no terminal escape reaches the operator's terminal.
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += " | ";
    } else {
      out += ShownByte(text[i]);
    }
  }
  return out;
}

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

TConsole::TConsole(TServer& server, int inputFd, FILE* output, QObject* parent)
    : QObject(parent), FServer(server), FOutput(output), FCashierName(Ru("Кассир1")) {
  auto* reader = new TInputReader(inputFd, this);
  FInputEnded = reader->AtEnd();
  connect(reader, &TInputReader::Arrived, this, &TConsole::ReadInput);
}

void TConsole::Print(const char* tag, const std::string& text) {
  std::fprintf(FOutput, "[%s] %s\n", tag, Cp1251ToUtf8(OneLine(text)).c_str());
  std::fflush(FOutput);
}

void TConsole::AddSvrEvent(const std::string& text) {
  FSvrPane.Add(text, FPaneLines);
  Print("svr", text);
}

void TConsole::AddEcrEvent(const std::string& text) {
  FEcrPane.Add(text, FPaneLines);
  Print("ecr", text);
}

void TConsole::ShowAlert(const std::string& text) { Print("alert", text); }

void TConsole::ShowException(const std::string& message) { Print("error", message); }

bool TConsole::AskQuestion(const std::string& text) {
  return Ask(text, {{"ok", TMsgResult::Ok}, {"cancel", TMsgResult::Cancel}}, TMsgResult::Cancel) ==
         TMsgResult::Ok;
}

TMsgResult TConsole::ShowMessageBox(const std::string& text, const std::string&, TMsgButtons buttons,
                                    TMsgIcon) {
  switch (buttons) {
    case TMsgButtons::Ok:
      ShowAlert(text);
      return TMsgResult::Ok;
    case TMsgButtons::OkCancel:
      return Ask(text, {{"ok", TMsgResult::Ok}, {"cancel", TMsgResult::Cancel}}, TMsgResult::Cancel);
    case TMsgButtons::RetryCancel:
      return Ask(text, {{"retry", TMsgResult::Retry}, {"cancel", TMsgResult::Cancel}}, TMsgResult::Cancel);
    case TMsgButtons::YesNo:
      return Ask(text, {{"yes", TMsgResult::Yes}, {"no", TMsgResult::No}}, TMsgResult::No);
    case TMsgButtons::YesNoCancel:
      return Ask(text, {{"yes", TMsgResult::Yes}, {"no", TMsgResult::No}, {"cancel", TMsgResult::Cancel}},
                 TMsgResult::Cancel);
    case TMsgButtons::AbortRetryIgnore:
      return Ask(text, {{"abort", TMsgResult::Abort}, {"retry", TMsgResult::Retry}, {"ignore", TMsgResult::Ignore}},
                 TMsgResult::Abort);
  }
  return TMsgResult::Cancel;
}

// Shows the question and waits in a nested loop (requests and timers go on meanwhile) for the
// next input line that names one of the choices.
TMsgResult TConsole::Ask(const std::string& text, const std::vector<TChoice>& choices, TMsgResult escape) {
  std::string prompt = text + " [";
  for (size_t i = 0; i < choices.size(); ++i) prompt += (i ? "/" : "") + std::string(choices[i].word);
  prompt += "]";
  TWaitingQuestion question{prompt, choices, std::nullopt};
  FQuestions.push_back(&question);
  Print("question", prompt);
  ProcessPendingLines();
  if (!question.Over() && !FInputEnded) {
    QEventLoop loop;
    question.Wait = &loop;
    // Left by the answer, by the end of input, or by the application quitting.
    loop.exec();
    question.Wait = nullptr;
  }
  FQuestions.pop_back();
  if (!FQuestions.empty() && !FQuestions.back()->Over() && !FInputEnded) Print("question", FQuestions.back()->Prompt);
  QMetaObject::invokeMethod(this, &TConsole::ProcessPendingLines, Qt::QueuedConnection);
  return question.Answer.value_or(escape);
}

void TConsole::EndWait(TWaitingQuestion& question) {
  if (question.Wait) question.Wait->quit();
}

// Once input has ended the questions still listed here are on their way out unanswered; none of
// them is the one answered elsewhere.
void TConsole::CloseAnswered(TMsgResult answer) {
  if (FInputEnded || FQuestions.empty() || FQuestions.back()->Over()) return;
  FQuestions.back()->Closed = true;
  Print("answered", ResultWord(answer));
  EndWait(*FQuestions.back());
}

void TConsole::ReadInput(const QByteArray& chunk) {
  if (chunk.isEmpty()) {
    FInputEnded = true;
    for (TWaitingQuestion* question : FQuestions) EndWait(*question);
    return;
  }
  FPartialLine.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  for (size_t end; (end = FPartialLine.find('\n')) != std::string::npos;) {
    FPendingLines.push_back(Utf8ToCp1251(FPartialLine.substr(0, end)));
    FPartialLine.erase(0, end + 1);
  }
  ProcessPendingLines();
}

// A line that arrives while a question waits is the answer of the innermost one; the lines behind
// an answer wait until its question has returned, as a panel button cannot be pressed while a
// dialog is open. Without a question a line is a command.
void TConsole::ProcessPendingLines() {
  while (!FPendingLines.empty()) {
    if (!FQuestions.empty() && FQuestions.back()->Over()) return;
    std::string line = Trimmed(FPendingLines.front());
    FPendingLines.pop_front();
    if (FQuestions.empty())
      RunCommand(line);
    else if (!TakeAnswer(*FQuestions.back(), line))
      Print("question", FQuestions.back()->Prompt);
  }
}

bool TConsole::TakeAnswer(TWaitingQuestion& question, const std::string& line) {
  for (const TChoice& choice : question.Choices)
    if (line == choice.word) {
      question.Answer = choice.result;
      EndWait(question);
      return true;
    }
  return false;
}

void TConsole::RunCommand(const std::string& line) {
  size_t space = line.find(' ');
  std::string command = line.substr(0, space);
  std::string argument = space == std::string::npos ? std::string() : Trimmed(line.substr(space + 1));
  if (command.empty() || RunPanelCommand(command)) return;
  if (command == "quit") {
    emit QuitRequested();
  } else if (command == "clear") {
    FSvrPane.Clear();
    FEcrPane.Clear();
  } else if (command == "lines") {
    SetPaneLines(argument);
  } else if (command == "cashier") {
    FCashierName = argument;
  } else if (command == "amount") {
    SetAmount(argument);
  } else {
    std::fprintf(stderr,
                 "tillora: unknown command '%s' (open, x, dept, z, cont, cancel, next, drawer, clear, "
                 "cashier NAME, amount N.NN, lines N, quit)\n",
                 Cp1251ToUtf8(command).c_str());
  }
}

// The buttons of the operator panel.
bool TConsole::RunPanelCommand(const std::string& command) {
  auto cashier = [this] { return FCashierName; };
  auto amount = [this] { return FAmount; };
  if (command == "open") FServer.tbOpenDayClick(cashier, amount);
  else if (command == "x") FServer.tbXReportClick();
  else if (command == "dept") FServer.tbDepartReportClick();
  else if (command == "z") FServer.tbZReportClick(amount);
  else if (command == "cont") FServer.tbContPrintClick();
  else if (command == "cancel") FServer.tbCancelDocClick();
  else if (command == "next") FServer.tbFindNextDocClick();
  else if (command == "drawer") FServer.tbDrawerClick();
  else return false;
  return true;
}

// The amount box holds a number: a text that is none is refused here and the amount stays.
void TConsole::SetAmount(const std::string& text) {
  std::string points = text;
  for (char& c : points)
    if (c == ',') c = '.';
  try {
    FAmount = StrToCurr(points, '.');
  } catch (const EConvertError& e) {
    std::fprintf(stderr, "tillora: amount needs a number such as 150.00: %s\n", e.what());
  }
}

void TConsole::SetPaneLines(const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') {
    std::fprintf(stderr, "tillora: lines needs a whole number\n");
    return;
  }
  FPaneLines = static_cast<int>(value);
}

}  // namespace tillora
