#pragma once

#include <string>

#include "scoped_registration.h"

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
};

// The operator in charge; nullptr restores the silent one, which shows nothing, confirms alerts
// and answers every question as cancelled. Returns the one it replaced (nullptr for the silent one).
TOperator* SetOperator(TOperator* op);
// The operator in charge while this lives; then the one before it again.
using TScopedOperator = TScopedRegistration<TOperator*, &SetOperator>;
TOperator& Operator();

void AddSvrEvent(const std::string& text);
void AddEcrEvent(const std::string& text);
void pAlertMSG(const std::string& text);
void ShowAlertText(const std::string& text);
bool fnQuestMSG(const std::string& text);
TMsgResult ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon);

}  // namespace tillora
