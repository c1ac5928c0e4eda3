// The terminal front-end for --console and --service.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QEventLoop>
#include <QObject>

#include "common/currency.h"
#include "common/event_pane.h"
#include "common/operator.h"

namespace tillora {

class TServer;

// The terminal front-end: pane lines, alerts, questions and message boxes on stdout as UTF-8
// ("[svr] text", "[ecr] text", "[alert] text", "[question] text [ok/cancel]", "[error] text"), and
// operator commands and answers read line by line from stdin. Alerts and error boxes are confirmed
// at once; a question takes the next line; once stdin has ended every question is answered as
// Escape would answer it. The other lines are the operator panel's commands. A question asked
// while another waits (from an event handled in its wait) takes the next line; the outer one is
// shown again and waits for its own answer.
class TConsole : public QObject, public TOperator {
  Q_OBJECT
 public:
  TConsole(TServer& server, int inputFd, FILE* output, QObject* parent = nullptr);

  void AddSvrEvent(const std::string& text) override;
  void AddEcrEvent(const std::string& text) override;
  void ShowAlert(const std::string& text) override;
  bool AskQuestion(const std::string& text) override;
  TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                            TMsgIcon icon) override;
  void ShowException(const std::string& message) override;
  bool Interactive() const override { return !FInputEnded; }
  void CloseAnswered(TMsgResult answer) override;

  const TEventPane& SvrPane() const { return FSvrPane; }
  const TEventPane& EcrPane() const { return FEcrPane; }

 signals:
  void QuitRequested();

 private:
  struct TChoice {
    const char* word;
    TMsgResult result;
  };
  // A question on the terminal until it returns: its answer, or closed when answered elsewhere.
  struct TWaitingQuestion {
    std::string Prompt;
    const std::vector<TChoice>& Choices;
    std::optional<TMsgResult> Answer;
    bool Closed = false;
    QEventLoop* Wait = nullptr;
    bool Over() const { return Answer || Closed; }
  };
  void Print(const char* tag, const std::string& text);
  TMsgResult Ask(const std::string& text, const std::vector<TChoice>& choices, TMsgResult escape);
  void EndWait(TWaitingQuestion& question);
  void ReadInput(const QByteArray& chunk);
  void ProcessPendingLines();
  bool TakeAnswer(TWaitingQuestion& question, const std::string& line);
  void RunCommand(const std::string& line);
  bool RunPanelCommand(const std::string& command);
  void SetAmount(const std::string& text);
  void SetPaneLines(const std::string& text);

  TServer& FServer;
  FILE* FOutput;
  std::string FPartialLine;
  std::deque<std::string> FPendingLines;
  bool FInputEnded = false;
  std::vector<TWaitingQuestion*> FQuestions;  // innermost last
  TEventPane FSvrPane;
  TEventPane FEcrPane;
  int FPaneLines = 4;                  // neLines
  std::string FCashierName;           // dbeSysOpNm
  TCurrency FAmount;                  // dbehAmt
  TScopedOperator FRegistration{this};
};

}  // namespace tillora
