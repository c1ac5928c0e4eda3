#include "operator.h"

namespace tillora {
namespace {

class TSilentOperator final : public TOperator {
 public:
  void AddSvrEvent(const std::string&) override {}
  void AddEcrEvent(const std::string&) override {}
  void ShowAlert(const std::string&) override {}
  bool AskQuestion(const std::string&) override { return false; }
  TMsgResult ShowMessageBox(const std::string&, const std::string&, TMsgButtons buttons,
                            TMsgIcon) override {
    switch (buttons) {
      case TMsgButtons::Ok: return TMsgResult::Ok;
      case TMsgButtons::YesNo: return TMsgResult::No;
      case TMsgButtons::AbortRetryIgnore: return TMsgResult::Abort;
      default: return TMsgResult::Cancel;
    }
  }
  void ShowException(const std::string&) override {}
};

TSilentOperator gSilent;
TOperator* gOperator = &gSilent;

}  // namespace

TOperator* SetOperator(TOperator* op) {
  TOperator* previous = gOperator == &gSilent ? nullptr : gOperator;
  gOperator = op ? op : &gSilent;
  return previous;
}
TOperator& Operator() { return *gOperator; }

void AddSvrEvent(const std::string& text) { gOperator->AddSvrEvent(text); }
void AddEcrEvent(const std::string& text) { gOperator->AddEcrEvent(text); }
void pAlertMSG(const std::string& text) { gOperator->ShowAlert(text); }
void ShowAlertText(const std::string& text) { gOperator->ShowAlert(text); }
bool fnQuestMSG(const std::string& text) { return gOperator->AskQuestion(text); }
TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) {
  return gOperator->ShowMessageBox(text, caption, buttons, icon);
}

}  // namespace tillora
