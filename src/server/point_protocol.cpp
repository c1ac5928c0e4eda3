// The point request protocol: svsctMainClientRead and the connection's events.
#include "server/point_protocol.h"

#include <array>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/journal.h"
#include "common/number_format.h"
#include "common/operator.h"
#include "server/app_exception.h"
#include "server/frame_codec.h"
#include "server/server_texts.h"

namespace tillora {
namespace {

void ToInJournal(const std::string& text) { WriteAdvancedLogFile(kInJournal, text); }

void ToPaneAndInJournal(const std::string& text) {
  AddSvrEvent(text);
  ToInJournal(text);
}

void Reply(TPointLink& link, char byte) { link.Send(std::string_view(&byte, 1)); }

void Refuse(TPointLink& link, const std::exception& fault) {
  Reply(link, kReplyReject);
  AddSvrEvent(std::string("Bad data: ") + fault.what());
  AppException(kConnectionSender, fault);
}

std::string SocketEventText(TSocketEvent event) {
  switch (event) {
    case TSocketEvent::General: return " General fault on ";
    case TSocketEvent::Send: return " Send fault on ";
    case TSocketEvent::Receive: return " Receive fault on ";
    case TSocketEvent::Connect: return " Connect fault on ";
    case TSocketEvent::Disconnect: return " Disconnect fault on ";
    case TSocketEvent::Accept: return " Accept fault on ";
    case TSocketEvent::Other: return "";
  }
  return "";
}

}  // namespace

std::string LineLogText(const TDocLine& line) {
  return Ru("Команда #") + std::to_string(line.Command) + InParens(line.Point) + " :: " + line.LineText +
         Ru(" Отд: ") + FormatFloat("0", line.Department) + Ru(" НГ: ") + FormatFloat("0.00", line.TaxGroup) +
         Ru(" Кол: ") + FormatFloat("0.000", line.Quantity) + Ru(" Цена: ") + FormatFloat("0.00", line.Price);
}

TPointProtocol::TPointProtocol(TServerState& state, TPrintStart printStart)
    : FState(state), FPrintStart(std::move(printStart)) {}

void TPointProtocol::svsctMainClientConnect(TPointLink& link) { AddSvrEvent("Connected:" + link.RemoteAddress()); }

void TPointProtocol::svsctMainClientDisconnect(TPointLink& link) {
  AddSvrEvent("Disconnected:" + link.RemoteAddress());
}

void TPointProtocol::svsctMainClientError(TPointLink& link, TSocketEvent event, int& errorCode) {
  AddSvrEvent("Error:" + std::to_string(errorCode) + SocketEventText(event) + link.RemoteAddress());
  errorCode = 0;
}

// Every frame but a keep-alive is counted on its connection: a keep-alive's one-byte answer goes
// out at once, so a number sent after it is still the next thing the point reads (a point waiting
// for its number keeps its connection alive so); any other frame's answer the number would run into.
void TPointProtocol::svsctMainClientRead(const std::shared_ptr<TPointLink>& link, std::string_view text) {
  TClassifiedFrame frame = ClassifyFrame(text);
  switch (frame.Kind) {
    case TFrameKind::Batch:
      link->CountFrame();
      return HandleBatch(link, frame.Content);
    case TFrameKind::Command: return HandleCommand(link, frame.Content);
    case TFrameKind::None:
      link->CountFrame();
      AddSvrEvent("Bad data: no stx/etx/soh/eot");
      return Reply(*link, kReplyReject);
  }
}

namespace {

// Runs one parsing step of a frame. A malformed field refuses the frame whole before anything of
// it is answered or stored; the fault is still journalled and shown as an unexpected error is.
template <typename TParse>
bool ParsedWhole(TPointLink& link, TParse&& parse) {
  try {
    parse();
    return true;
  } catch (const EConvertError& e) {
    Refuse(link, e);
  } catch (const EFrameError& e) {
    Refuse(link, e);
  }
  return false;
}

}  // namespace

void TPointProtocol::HandleBatch(const std::shared_ptr<TPointLink>& link, std::string_view content) {
  TBatchFrame batch;
  if (!ParsedWhole(*link, [&] { batch = SplitBatch(content); })) return;
  if (!BatchChecksumMatches(batch)) {
    AddSvrEvent("Bad data: CSum");
    return Reply(*link, kReplyReject);
  }
  std::vector<TDocLine> lines;
  if (!ParsedWhole(*link, [&] {
        lines = ParseBatchLines(batch.Body, DecimalSeparator());
        CheckRoom(batch.FirstPoint, lines);
      }))
    return;
  Reply(*link, kReplyAck);
  if (AnsweredAsRepeat(*link, batch)) return;
  FState.EmptyBuffer(batch.FirstPoint);
  for (const TDocLine& line : lines) {
    FState.FBuffers[line.Point].push_back(line);
    WriteLineLog(line);
  }
  PrintRequestSteps(link, lines.empty() ? batch.FirstPoint : lines.back().Point, batch.DocId, batch.FirstPoint);
}

// A batch that a point resends after its own time-out carries the id of its point's last
// document. Printed: the point never got the number, so it gets it now and nothing prints again.
// Still queued or printing: it prints once, where it stands. Failed or dropped before its closing:
// it prints again, as a new request. A closing whose outcome is unknown: queued again, and the
// register decides when its turn comes.
bool TPointProtocol::AnsweredAsRepeat(TPointLink& link, const TBatchFrame& batch) {
  const TLastDocument& last = FState.FLastDocs[batch.FirstPoint];
  if (batch.DocId != last.DocId) return false;
  switch (last.Outcome) {
    case TRequestOutcome::Printed:
      AddSvrEvent(Ru("Повторный документ по тайм-ауту"));
      ToInJournal(Ru("Повторный документ") + InParens(batch.FirstPoint) + Ru(": уже напечатан, номер ") +
                  std::to_string(last.Number));
      link.Send(std::to_string(last.Number));
      return true;
    case TRequestOutcome::Queued:
    case TRequestOutcome::Printing:
      AddSvrEvent(Ru("Повторный документ по тайм-ауту"));
      return true;
    case TRequestOutcome::Failed:
    case TRequestOutcome::Dropped:
    case TRequestOutcome::Unknown:
      return false;
  }
  return false;
}

void TPointProtocol::HandleCommand(const std::shared_ptr<TPointLink>& link, std::string_view content) {
  SetDecimalSeparator('.');
  TCommandFrame frame;
  const bool parsed = ParsedWhole(*link, [&] { frame = ParseCommandFrame(content); });
  if (!parsed || static_cast<uint32_t>(frame.Line.Command) != kKeepAlive) link->CountFrame();
  if (!parsed) return;
  const int point = frame.Line.Point;
  if (!frame.ChecksumMatches) {
    Reply(*link, kReplyReject);
    AddSvrEvent("Bad request data. CSum error.");
    return ToInJournal(Ru("Ошибка контрольной суммы") + InParens(point));
  }
  if (point < 0 || point >= kPointCount) {
    AddSvrEvent("CmdRequest from " + std::to_string(point) + " - Point out of range");
    ToInJournal(Ru("Запрос от точки") + InParens(point) + Ru(". Параметр вне диапазона."));
    return Reply(*link, kReplyReject);
  }
  const auto command = static_cast<uint32_t>(frame.Line.Command);
  if (command != kKeepAlive && !FState.FPrintQueue.empty() && FState.FPrintQueue.front() == '0' + point) {
    ToPaneAndInJournal(Ru("Запрос печати") + InParens(point) + Ru(". Выполняется печать предыдущего документа."));
    return Reply(*link, kReplyBusy);
  }
  switch (command) {
    case kNewDocument:
      Reply(*link, kReplyAck);
      AddSvrEvent("NewDocument from " + std::to_string(point));
      FState.EmptyBuffer(point);
      return ToInJournal(Ru("Новый документ") + InParens(point));
    case kKeepAlive:
      // The point waits for nothing but this byte: the lines that record it follow it out.
      Reply(*link, kReplyAlive);
      AddSvrEvent("KeepAliveMessage From " + std::to_string(point));
      return ToInJournal("KeepAliveMessage" + InParens(point));
    case kPrintRequest:
      Reply(*link, kReplyAck);
      return PrintRequestSteps(link, point);
    default:
      if (!IsRepeat(frame.Line) && !ParsedWhole(*link, [&] { CheckRoom(-1, {frame.Line}); })) return;
      Reply(*link, kReplyAck);
      return StoreLine(frame.Line);
  }
}

bool TPointProtocol::IsRepeat(const TDocLine& line) const {
  const std::vector<TDocLine>& buffer = FState.FBuffers[line.Point];
  return !buffer.empty() && buffer.back().LineId == line.LineId;
}

void TPointProtocol::StoreLine(const TDocLine& line) {
  if (IsRepeat(line)) return ToPaneAndInJournal(Ru("Повторная команда по таймауту"));
  FState.FBuffers[line.Point].push_back(line);
  WriteLineLog(line);
}

// A point that sends lines without end would take the server's memory with it. `firstPoint` is
// the point whose buffer the frame empties first (-1: none).
void TPointProtocol::CheckRoom(int firstPoint, const std::vector<TDocLine>& lines) const {
  if (FMaxLines <= 0) return;
  std::array<size_t, kPointCount> held{};
  for (int p = 0; p < kPointCount; ++p) held[p] = p == firstPoint ? 0 : FState.FBuffers[p].size();
  for (const TDocLine& line : lines)
    if (++held[line.Point] > static_cast<size_t>(FMaxLines))
      throw EFrameError("point " + std::to_string(line.Point) + " would hold more than " + std::to_string(FMaxLines) +
                        " lines (MaxLines)");
}

void TPointProtocol::PrintRequestSteps(const std::shared_ptr<TPointLink>& link, int point, const std::string& docId,
                                       int docPoint) {
  AddSvrEvent("PrintRequest from " + std::to_string(point));
  // A request that starts at once has its acceptance committed with its start.
  TLedger::TCommitGroup group(FState.FLedger);
  TPrintRequest& request = FState.QueueRequest(point, docId, docPoint);
  // Its number goes back on this connection when its document ends.
  request.Link = link;
  request.LinkFrames = link->FramesRead();
  ToInJournal(Ru("Запрос печати") + InParens(point));
  if (FPrintStart) FPrintStart(link, point);
}

void TPointProtocol::WriteLineLog(const TDocLine& line) { ToPaneAndInJournal(LineLogText(line)); }

}  // namespace tillora
