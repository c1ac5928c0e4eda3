// An event pane on the screen (mSvrEvents, mEcrEvents).
#pragma once

#include <string>

#include <QPlainTextEdit>

#include "common/event_pane.h"

namespace tillora {

// An event pane on the screen (mSvrEvents, mEcrEvents): read-only lines without word wrap,
// the oldest removed beyond the limit.
class TEventMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TEventMemo(QWidget* parent = nullptr);

  // Adds a program text (code page 1251); inner line breaks start new lines, as in a memo.
  void AddLine(const std::string& cp1251, int limit);
  void ClearLines();
  const TEventPane& Pane() const { return FPane; }

 private:
  void AppendBlock(const QString& line);
  void RemoveFirstLines(int count);

  TEventPane FPane;
};

}  // namespace tillora
