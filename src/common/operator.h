// The operator seam: everything a person at the register sees or answers.
#pragma once

#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/journal.h"
#include "common/scoped_registration.h"

namespace tillora {

enum class TMsgButtons { Ok, OkCancel, RetryCancel, YesNo, YesNoCancel, AbortRetryIgnore };
enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgResult { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

// Everything a person at the register sees or answers. The operator panel, the console and the
// tests each implement it; every layer reaches it through the functions below. Texts are code
// page 1251; inner line breaks are CR LF.
class TOperator {
 public:
  virtual ~TOperator() = default;
  // A line for the server events pane / the register events pane.
  virtual void AddSvrEvent(const std::string& text) = 0;
  virtual void AddEcrEvent(const std::string& text) = 0;
  // The always-on-top alert; returns when the operator has confirmed it.
  virtual void ShowAlert(const std::string& text) = 0;
  // The always-on-top question; true when confirmed, false when cancelled.
  virtual bool AskQuestion(const std::string& text) = 0;
  // The platform's standard message box.
  virtual TMsgResult ShowMessageBox(const std::string& text, const std::string& caption,
                                    TMsgButtons buttons, TMsgIcon icon) = 0;
  // The platform's display of an unexpected error (an error box with its message).
  virtual void ShowException(const std::string& message) = 0;
  // Whether a person can answer here now (a console whose input has ended cannot).
  virtual bool Interactive() const { return true; }
  // Another front-end has answered the question, box or alert shown here on top: close it. Its
  // call then returns, and what it returns no longer counts.
  virtual void CloseAnswered(TMsgResult) {}
};

// What the operator is asked or told, as a front-end that does not block shows it.
enum class TRequestKind { Alert, Question, Error };
struct TOperatorRequest {
  int Id = 0;
  TRequestKind Kind = TRequestKind::Alert;
  std::string Text;     // code page 1251, inner line breaks CR LF
  std::string Caption;
  std::vector<TMsgResult> Choices;
  TMsgResult Escape = TMsgResult::Ok;  // the answer when nobody gives one
};

// A front-end that shows every question and alert beside the one in charge without waiting for
// it (the web page): it is offered each request and told when it has been answered, by it or by
// any other front-end. It answers through AnswerRequest.
class TRemoteFrontEnd {
 public:
  virtual ~TRemoteFrontEnd() = default;
  virtual void AddSvrEvent(const std::string& text) = 0;
  virtual void AddEcrEvent(const std::string& text) = 0;
  virtual void Offer(const TOperatorRequest& request) = 0;
  virtual void Closed(int id, TMsgResult answer) = 0;
  // How long a question waits for an answer here when nobody can answer at the operator in
  // charge; 0: not at all.
  virtual int AnswerSeconds() const = 0;
  // Where a question waits and where an answer came from, for the pane and errors.log (code
  // page 1251): "на веб-странице" / "с веб-страницы".
  virtual std::string WaitsWhere() const { return Ru("на веб-странице"); }
  virtual std::string AnsweredFrom() const { return Ru("с веб-страницы"); }
};

// The operator in charge; nullptr restores the silent one, which shows nothing, confirms alerts
// and answers every question as cancelled. Returns the one it replaced (nullptr for the silent one).
TOperator* SetOperator(TOperator* op);
// The operator in charge while this lives; then the one before it again.
using TScopedOperator = TScopedRegistration<TOperator*, &SetOperator>;
TOperator& Operator();

// While one lives, alerts go to the operator in charge only, not to the remote front-ends: a
// register set up again every few seconds would otherwise fill every page with the same alert.
class TWithheldAlerts {
 public:
  TWithheldAlerts();
  ~TWithheldAlerts();
  TWithheldAlerts(const TWithheldAlerts&) = delete;
  TWithheldAlerts& operator=(const TWithheldAlerts&) = delete;
};

// Every question, box and alert goes to the operator in charge and to each remote front-end at
// once; the first answer from any of them is the answer, and the others close theirs. A question
// that nobody can answer in charge waits for a remote answer for the remote's AnswerSeconds, then
// takes its Escape answer.
void AddRemoteFrontEnd(TRemoteFrontEnd* frontEnd);
void RemoveRemoteFrontEnd(TRemoteFrontEnd* frontEnd);
// A remote answer; false when the request is no longer open or the answer is not one of its choices.
// An answer taken leaves a line on the server pane naming where it came from (code page 1251, as
// AnsweredFrom says it), and one in errors.log naming who gave it.
bool AnswerRequest(int id, TMsgResult answer, const TActor& by, const std::string& from = Ru("с веб-страницы"));
// The requests open now, outermost first.
std::vector<TOperatorRequest> OpenRequests();

void AddSvrEvent(const std::string& text);
void AddEcrEvent(const std::string& text);
void pAlertMSG(const std::string& text);
void ShowAlertText(const std::string& text);
bool fnQuestMSG(const std::string& text);
TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon);
// The same box, but when nobody can answer it (nobody at the server, and no answer from a remote
// front-end in its time) it takes `unanswered` instead of Escape's answer.
TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon, TMsgResult unanswered);
// A message box whose caller must tell an answer from a wait that ran out with nobody answering.
struct TAnswer {
  TMsgResult Result = TMsgResult::Cancel;
  bool Given = false;  // false: nobody answered, Result is the unanswered one (Escape's unless named)
};
TAnswer AskMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon);
TAnswer AskMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon,
                      TMsgResult unanswered);
void ShowException(const std::string& message);

// The choices of a box's buttons, and the answer Escape gives it.
std::vector<TMsgResult> ButtonChoices(TMsgButtons buttons);
TMsgResult EscapeAnswer(TMsgButtons buttons);
// "ok", "cancel", "yes", ... and back; the words the console and the web page use.
const char* ResultWord(TMsgResult result);
bool ResultFromWord(const std::string& word, TMsgResult& result);

}  // namespace tillora
