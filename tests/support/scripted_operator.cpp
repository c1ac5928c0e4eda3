/*
 * Records operator calls in order as UTF-8 lines of the form "kind: text", converted from code
 * page 1251, and replays scripted answers to the calls that want one. Of later picks out the texts
 * of one kind.
 */
#include "tests/support/scripted_operator.h"

#include "common/codepage.h"

namespace tillora::test {

void TScriptedOperator::AddSvrEvent(const std::string& text) { Calls.push_back("svr: " + Cp1251ToUtf8(text)); }
void TScriptedOperator::AddEcrEvent(const std::string& text) { Calls.push_back("ecr: " + Cp1251ToUtf8(text)); }
void TScriptedOperator::ShowAlert(const std::string& text) { Calls.push_back("alert: " + Cp1251ToUtf8(text)); }

bool TScriptedOperator::AskQuestion(const std::string& text) {
  Calls.push_back("question: " + Cp1251ToUtf8(text));
  // Anything but Ok counts as a refusal, and so does having no scripted answer left.
  return NextAnswer(TMsgResult::Cancel) == TMsgResult::Ok;
}

TMsgResult TScriptedOperator::ShowMessageBox(const std::string& text, const std::string& caption,
                                             TMsgButtons, TMsgIcon) {
  Calls.push_back("box: " + Cp1251ToUtf8(caption) + " | " + Cp1251ToUtf8(text));
  return NextAnswer(TMsgResult::Cancel);
}

void TScriptedOperator::ShowException(const std::string& message) {
  Calls.push_back("error: " + Cp1251ToUtf8(message));
}

std::vector<std::string> TScriptedOperator::Of(const std::string& kind) const {
  std::vector<std::string> texts;
  // The separator is part of the prefix, so only a whole kind at the start of a line matches.
  std::string prefix = kind + ": ";
  for (const std::string& call : Calls)
    if (call.starts_with(prefix)) texts.push_back(call.substr(prefix.size()));
  return texts;
}

TMsgResult TScriptedOperator::NextAnswer(TMsgResult fallback) {
  // Questions and message boxes draw on one queue, first in, first out; once it is empty the
  // caller's fallback is returned.
  if (FAnswers.empty()) return fallback;
  TMsgResult answer = FAnswers.front();
  FAnswers.pop_front();
  return answer;
}

}  // namespace tillora::test
