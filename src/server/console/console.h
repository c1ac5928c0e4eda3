#pragma once

#include <deque>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>

#include "currency.h"
#include "event_pane.h"
#include "operator.h"

namespace tillora {

class TServer;

// The terminal front-end: pane lines, alerts, questions and message boxes on stdout as UTF-8
// ("[svr] text", "[ecr] text", "[alert] text", "[question] text [ok/cancel]", "[error] text"), and
// operator commands and answers read line by line from stdin. Alerts and error boxes are confirmed
// at once; a question takes the next line; once stdin has ended every question is answered as
// Escape would answer it. The other lines are the operator panel's commands.
class TConsole : public QObject, public TOperator {
  Q_OBJECT
 public:
  TConsole(TServer& server, int inputFd, FILE* output, QObject* parent = nullptr);
  ~TConsole() override;

  void AddSvrEvent(const std::string& text) override;
  void AddEcrEvent(const std::string& text) override;
  void ShowAlert(const std::string& text) override;
  bool AskQuestion(const std::string& text) override;
  TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                            TMsgIcon icon) override;
  void ShowException(const std::string& message) override;

  const TEventPane& SvrPane() const { return FSvrPane; }
  const TEventPane& EcrPane() const { return FEcrPane; }

 signals:
  void QuitRequested();
  void InputArrived();

 private:
  struct TChoice {
    const char* word;
    TMsgResult result;
  };
  void Print(const char* tag, const std::string& text);
  TMsgResult Ask(const std::string& text, const std::vector<TChoice>& choices, TMsgResult escape);
  void ReadInput(const QByteArray& chunk);
  void ProcessPendingCommands();
  void RunCommand(const std::string& line);
  bool RunPanelCommand(const std::string& command);
  void SetAmount(const std::string& text);
  void SetPaneLines(const std::string& text);

  TServer& FServer;
  FILE* FOutput;
  std::string FPartialLine;
  std::deque<std::string> FPendingLines;
  bool FInputEnded = false;
  int FWaitingQuestions = 0;
  TEventPane FSvrPane;
  TEventPane FEcrPane;
  int FPaneLines = 4;                  // neLines
  std::string FCashierName;           // dbeSysOpNm
  TCurrency FAmount;                  // dbehAmt
};

}  // namespace tillora
