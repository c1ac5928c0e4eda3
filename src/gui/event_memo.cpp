// An event pane on the screen.
#include "gui/event_memo.h"

#include <QScrollBar>
#include <QTextCursor>

#include "common/codepage.h"
#include "gui/screen_text.h"

namespace tillora {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

// A point's text may hold any byte: the pane shows control bytes as blanks.
QString ShownLine(std::string line) {
  for (char& c : line) c = ShownByte(c);
  return ScreenText(line);
}

}  // namespace

TEventMemo::TEventMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TEventMemo::AddLine(const std::string& cp1251, int limit) {
  for (std::string& line : SplitLines(cp1251)) {
    const QString shown = ShownLine(line);
    const int removed = FPane.Add(std::move(line), limit);
    if (FPane.Lines().empty()) {
      clear();
    } else if (FPane.Lines().size() == 1) {
      setPlainText(shown);
    } else {
      AppendBlock(shown);
      RemoveFirstLines(removed);
    }
  }
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TEventMemo::ClearLines() {
  FPane.Clear();
  clear();
}

// One block per line of the pane, so that the oldest lines are the first blocks.
void TEventMemo::AppendBlock(const QString& line) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  cursor.insertText(line);
}

void TEventMemo::RemoveFirstLines(int count) {
  if (count == 0) return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
  cursor.removeSelectedText();
}

}  // namespace tillora
