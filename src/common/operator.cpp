// The operator seam: the panes, alerts, questions and message boxes, sent to every front-end in charge.
#include "common/operator.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <QEventLoop>
#include <QTimer>

#include "common/codepage.h"
#include "common/journal.h"

namespace tillora {
namespace {

// Stands in while no operator is set. It shows nothing and gives the declining answer; because it
// is not interactive, THub::Run does not count that answer as one somebody gave.
class TSilentOperator final : public TOperator {
 public:
  void AddSvrEvent(const std::string&) override {}
  void AddEcrEvent(const std::string&) override {}
  void ShowAlert(const std::string&) override {}
  bool AskQuestion(const std::string&) override { return false; }
  TMsgResult ShowMessageBox(const std::string&, const std::string&, TMsgButtons buttons,
                            TMsgIcon) override {
    return EscapeAnswer(buttons);
  }
  void ShowException(const std::string&) override {}
  bool Interactive() const override { return false; }
};

// A request while it is open: its answer once one came, and the wait that ends with it.
struct TOpenRequest {
  TOperatorRequest Request;
  std::optional<TMsgResult> Answer;
  // Set only while WaitForRemoteAnswer runs its loop, which lives on that call's stack; null at
  // other times, so Answer checks it before quitting the loop.
  QEventLoop* Wait = nullptr;
};

// The one operator every layer reports to: it passes each call to the operator in charge and to
// the remote front-ends, and keeps the requests that wait for an answer, innermost last. A nested
// loop can only return after the loops started inside it, so a request answered while a later
// one is open is closed at the operator in charge once the later one has returned.
class THub {
 public:
  TSilentOperator Silent;
  // Not owned, and not null: SetOperator puts Silent here when it is given nullptr.
  TOperator* Local = &Silent;
  std::vector<TRemoteFrontEnd*> Remotes;
  // Points into the stack frames of the Run calls still in progress; each Run adds its own entry
  // and must take it out before it returns.
  std::vector<TOpenRequest*> Open;
  int Withheld = 0;  // alerts go to the operator in charge only while this is above 0

  template <typename Call>
  void ToAll(Call call) {
    call(*Local);
    // Iterates over a copy, so that a front-end added or removed during a call does not invalidate
    // the loop.
    for (TRemoteFrontEnd* remote : std::vector<TRemoteFrontEnd*>(Remotes)) call(*remote);
  }

  // Opens the request, offers it to the remotes, then blocks in askLocal. An answer can arrive
  // through Answer meanwhile, and it takes precedence over what askLocal returns. With no answer
  // from either side the result is the request's Escape.
  TAnswer Run(TOperatorRequest request, const std::function<TMsgResult()>& askLocal) {
    request.Id = ++FLastId;
    TOpenRequest open{request, std::nullopt, nullptr};
    Open.push_back(&open);
    // The list is fixed here and used again for Closed, so a front-end added later is not told of
    // the end of a request it was never offered. Withheld alerts reach no remote at all.
    const std::vector<TRemoteFrontEnd*> remotes =
        Withheld > 0 && request.Kind == TRequestKind::Alert ? std::vector<TRemoteFrontEnd*>() : Remotes;
    for (TRemoteFrontEnd* remote : remotes) remote->Offer(request);
    // Asked even when nobody can answer there: a console without input still shows what was asked.
    const TMsgResult local = askLocal();
    // A console whose input ended while it waited did not answer.
    if (!open.Answer && Local->Interactive()) open.Answer = local;
    // Only a question is worth holding the program for; an alert or an error nobody acknowledged
    // goes on at once.
    if (!open.Answer && request.Kind == TRequestKind::Question) WaitForRemoteAnswer(open);
    const TMsgResult answer = open.Answer.value_or(request.Escape);
    // Taken out before the check of Open.back() below, which must see the enclosing request and
    // not this one.
    Open.erase(std::find(Open.begin(), Open.end(), &open));
    // A remote may have been removed while the request was open, so its pointer is looked up in
    // the current list before it is used.
    for (TRemoteFrontEnd* remote : remotes)
      if (std::find(Remotes.begin(), Remotes.end(), remote) != Remotes.end()) remote->Closed(request.Id, answer);
    // The enclosing request may have been answered while this one was on top of it. With request 1
    // open and request 2 inside it, an answer to 1 is only stored; once 2 ends, this call closes 1
    // at the operator in charge.
    if (!Open.empty() && Open.back()->Answer) Local->CloseAnswered(*Open.back()->Answer);
    // The second value tells a given answer from the Escape used for want of one.
    return {answer, open.Answer.has_value()};
  }

  bool Answer(int id, TMsgResult answer, const TActor& by, const std::string& from) {
    auto found = std::find_if(Open.begin(), Open.end(), [id](TOpenRequest* open) { return open->Request.Id == id; });
    // The first answer wins: an unknown or closed id, or a request already answered, is refused.
    if (found == Open.end() || (*found)->Answer) return false;
    TOpenRequest& open = **found;
    const std::vector<TMsgResult>& choices = open.Request.Choices;
    // Only an offered choice counts: Yes to an Ok/Cancel question is refused and the request stays
    // open.
    if (std::find(choices.begin(), choices.end(), answer) == choices.end()) return false;
    // Stored before anything is closed, because Run and WaitForRemoteAnswer look at it as soon as
    // their loops return.
    open.Answer = answer;
    if (open.Wait) open.Wait->quit();
    if (&open == Open.back()) Local->CloseAnswered(answer);
    const std::string taken = Ru("Ответ ") + ResultWord(answer) + " " + from + ": " + open.Request.Text;
    ToAll([&](auto& frontEnd) { frontEnd.AddSvrEvent(taken); });
    WriteActorLine(by, Ru("ответ ") + ResultWord(answer) + ": " + open.Request.Text);
    return true;
  }

 private:
  int AnswerSeconds() const {
    int seconds = 0;
    // The most patient remote sets the wait; with no remotes the result is 0, which means no wait.
    for (TRemoteFrontEnd* remote : Remotes) seconds = std::max(seconds, remote->AnswerSeconds());
    return seconds;
  }

  // "на веб-странице или через tillora --ctl": the front-ends a question waits for.
  std::string Places(std::string (TRemoteFrontEnd::*place)() const) const {
    std::string places;
    // Remotes that allow no time for an answer are not named, as the question does not wait for
    // them.
    for (TRemoteFrontEnd* remote : Remotes)
      if (remote->AnswerSeconds() > 0) places += (places.empty() ? "" : Ru(" или ")) + (remote->*place)();
    return places;
  }

  // Nobody can answer at the operator in charge (a service, a console without input): the
  // question waits for a remote answer, and says so, for as long as the remote allows.
  void WaitForRemoteAnswer(TOpenRequest& open) {
    const int seconds = AnswerSeconds();
    if (seconds <= 0) return;
    const std::string waiting = Ru("Вопрос ждёт ответа ") + Places(&TRemoteFrontEnd::WaitsWhere) + " (" +
                                std::to_string(seconds) + Ru(" с): ") + open.Request.Text;
    ToAll([&](auto& frontEnd) { frontEnd.AddSvrEvent(waiting); });
    WriteErrorLog(waiting);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    // The timer and Answer both end the same loop; afterwards open.Answer shows which of them did.
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(seconds * 1000);
    open.Wait = &loop;
    loop.exec();
    // The loop is about to be destroyed, so the pointer to it must not outlive this point.
    open.Wait = nullptr;
    if (open.Answer) return;
    const std::string expired = Ru("Нет ответа ") + Places(&TRemoteFrontEnd::AnsweredFrom) + Ru(" за ") +
                                std::to_string(seconds) + Ru(" с: ответ ") + ResultWord(open.Request.Escape);
    ToAll([&](auto& frontEnd) { frontEnd.AddSvrEvent(expired); });
    WriteErrorLog(expired);
  }

  int FLastId = 0;
};

THub gHub;

TOperatorRequest MakeRequest(TRequestKind kind, const std::string& text, const std::string& caption,
                             std::vector<TMsgResult> choices, TMsgResult escape) {
  TOperatorRequest request;
  request.Kind = kind;
  request.Text = text;
  request.Caption = caption;
  request.Choices = std::move(choices);
  request.Escape = escape;
  return request;
}

void Alert(const std::string& text) {
  gHub.Run(MakeRequest(TRequestKind::Alert, text, "", {TMsgResult::Ok}, TMsgResult::Ok), [&] {
    gHub.Local->ShowAlert(text);
    return TMsgResult::Ok;
  });
}

// Both ResultWord and ResultFromWord read this table, so a word written by one is understood by
// the other.
constexpr std::pair<TMsgResult, const char*> kWords[] = {
    {TMsgResult::Ok, "ok"},       {TMsgResult::Cancel, "cancel"}, {TMsgResult::Abort, "abort"},
    {TMsgResult::Retry, "retry"}, {TMsgResult::Ignore, "ignore"}, {TMsgResult::Yes, "yes"},
    {TMsgResult::No, "no"},
};

}  // namespace

TOperator* SetOperator(TOperator* op) {
  // The silent operator is reported as nullptr, so the returned value can be passed back to
  // SetOperator to restore the earlier state.
  TOperator* previous = gHub.Local == &gHub.Silent ? nullptr : gHub.Local;
  gHub.Local = op ? op : &gHub.Silent;
  return previous;
}
TOperator& Operator() { return *gHub.Local; }

// A counter and not a flag, so these objects may nest: remotes get alerts again only after the
// last one is gone.
TWithheldAlerts::TWithheldAlerts() { ++gHub.Withheld; }
TWithheldAlerts::~TWithheldAlerts() { --gHub.Withheld; }

void AddRemoteFrontEnd(TRemoteFrontEnd* frontEnd) { gHub.Remotes.push_back(frontEnd); }
void RemoveRemoteFrontEnd(TRemoteFrontEnd* frontEnd) { std::erase(gHub.Remotes, frontEnd); }
bool AnswerRequest(int id, TMsgResult answer, const TActor& by, const std::string& from) {
  return gHub.Answer(id, answer, by, from);
}

std::vector<TOperatorRequest> OpenRequests() {
  std::vector<TOperatorRequest> requests;
  // Copies, outermost request first, that stay valid after the requests close. A request already
  // answered but still waiting for an inner one is listed too.
  for (const TOpenRequest* open : gHub.Open) requests.push_back(open->Request);
  return requests;
}

void AddSvrEvent(const std::string& text) {
  gHub.ToAll([&](auto& frontEnd) { frontEnd.AddSvrEvent(text); });
}
void AddEcrEvent(const std::string& text) {
  gHub.ToAll([&](auto& frontEnd) { frontEnd.AddEcrEvent(text); });
}
void pAlertMSG(const std::string& text) { Alert(text); }
void ShowAlertText(const std::string& text) { Alert(text); }

bool fnQuestMSG(const std::string& text) {
  TOperatorRequest request =
      MakeRequest(TRequestKind::Question, text, "", {TMsgResult::Ok, TMsgResult::Cancel}, TMsgResult::Cancel);
  // True only for Ok; a Cancel and a question nobody answered both come back as false.
  return gHub.Run(request, [&] { return gHub.Local->AskQuestion(text) ? TMsgResult::Ok : TMsgResult::Cancel; })
             .Result == TMsgResult::Ok;
}

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) {
  // The plain result does not show whether anybody answered; callers that need to know use
  // AskMessageBox.
  return AskMessageBox(text, caption, buttons, icon).Result;
}

TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon,
                          TMsgResult unanswered) {
  return AskMessageBox(text, caption, buttons, icon, unanswered).Result;
}

TAnswer AskMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon) {
  return AskMessageBox(text, caption, buttons, icon, EscapeAnswer(buttons));
}

TAnswer AskMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons, TMsgIcon icon,
                      TMsgResult unanswered) {
  // A box with only Ok has nothing to decide, so it counts as an alert: it does not wait for a
  // remote answer and can be withheld from the remotes.
  const TRequestKind kind = buttons == TMsgButtons::Ok ? TRequestKind::Alert : TRequestKind::Question;
  TOperatorRequest request = MakeRequest(kind, text, caption, ButtonChoices(buttons), unanswered);
  return gHub.Run(request, [&] { return gHub.Local->ShowMessageBox(text, caption, buttons, icon); });
}

void ShowException(const std::string& message) {
  // Sent as an Error, which TWithheldAlerts does not hold back from the remotes.
  gHub.Run(MakeRequest(TRequestKind::Error, message, "", {TMsgResult::Ok}, TMsgResult::Ok), [&] {
    gHub.Local->ShowException(message);
    return TMsgResult::Ok;
  });
}

std::vector<TMsgResult> ButtonChoices(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::Ok: return {TMsgResult::Ok};
    case TMsgButtons::OkCancel: return {TMsgResult::Ok, TMsgResult::Cancel};
    case TMsgButtons::RetryCancel: return {TMsgResult::Retry, TMsgResult::Cancel};
    case TMsgButtons::YesNo: return {TMsgResult::Yes, TMsgResult::No};
    case TMsgButtons::YesNoCancel: return {TMsgResult::Yes, TMsgResult::No, TMsgResult::Cancel};
    case TMsgButtons::AbortRetryIgnore: return {TMsgResult::Abort, TMsgResult::Retry, TMsgResult::Ignore};
  }
  return {TMsgResult::Ok};
}

TMsgResult EscapeAnswer(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::Ok: return TMsgResult::Ok;
    case TMsgButtons::YesNo: return TMsgResult::No;
    case TMsgButtons::AbortRetryIgnore: return TMsgResult::Abort;
    // Covers the button sets that include Cancel: OkCancel, RetryCancel and YesNoCancel.
    default: return TMsgResult::Cancel;
  }
}

const char* ResultWord(TMsgResult result) {
  for (const auto& [value, word] : kWords)
    if (value == result) return word;
  return "cancel";
}

// Matches the lower-case words exactly; for an unknown word `result` keeps its former value.
bool ResultFromWord(const std::string& word, TMsgResult& result) {
  for (const auto& [value, candidate] : kWords)
    if (word == candidate) {
      result = value;
      return true;
    }
  return false;
}

}  // namespace tillora
