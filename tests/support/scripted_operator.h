#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/operator.h"

namespace tillora::test {

// An operator that records everything shown to it (as UTF-8, "kind: text") and answers questions
// and message boxes from a script; without a scripted answer it cancels. Installs itself while
// it lives.
class TScriptedOperator : public TOperator {
 public:
  void AddSvrEvent(const std::string& text) override;
  void AddEcrEvent(const std::string& text) override;
  void ShowAlert(const std::string& text) override;
  bool AskQuestion(const std::string& text) override;
  TMsgResult ShowMessageBox(const std::string& text, const std::string& caption,
                            TMsgButtons buttons, TMsgIcon icon) override;
  void ShowException(const std::string& message) override;

  void Answer(TMsgResult result) { FAnswers.push_back(result); }
  // Calls of one kind ("svr", "ecr", "alert", "question", "box", "error"), texts only.
  std::vector<std::string> Of(const std::string& kind) const;

  std::vector<std::string> Calls;

 private:
  TMsgResult NextAnswer(TMsgResult fallback);
  std::deque<TMsgResult> FAnswers;
  TScopedOperator FRegistration{this};
};

}  // namespace tillora::test
