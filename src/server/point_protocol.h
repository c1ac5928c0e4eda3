// The point request protocol, one connection at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/server_state.h"

namespace tillora {

struct TDocLine;
struct TBatchFrame;

// One connection of a point, as the request handling sees it.
class TPointLink {
 public:
  virtual ~TPointLink() = default;
  virtual void Send(std::string_view bytes) = 0;
  virtual bool Connected() const = 0;
  // The peer's IPv4 address in dotted form; empty once the connection is gone.
  virtual std::string RemoteAddress() const = 0;

  // Frames read on this connection so far, keep-alives left out. A document number has no
  // terminator: sent after the point's next frame, it would run into that frame's answer.
  uint64_t FramesRead() const { return FFramesRead; }
  void CountFrame() { ++FFramesRead; }

 private:
  uint64_t FFramesRead = 0;
};

enum class TSocketEvent { General, Send, Receive, Connect, Disconnect, Accept, Other };

// The point request protocol: classifies each read, checks it whole, answers with control bytes,
// fills the document buffers and queues print requests. Knows no sockets.
class TPointProtocol {
 public:
  // Runs after a print request has been queued for `point` on `link`.
  using TPrintStart = std::function<void(const std::shared_ptr<TPointLink>& link, int point)>;

  static constexpr int kDefaultMaxLines = 5000;

  TPointProtocol(TServerState& state, TPrintStart printStart);

  // The most lines a point's buffer holds; a frame that would pass it is refused whole. 0 or
  // less: no limit.
  void SetMaxLines(int maxLines) { FMaxLines = maxLines; }
  int MaxLines() const { return FMaxLines; }

  void svsctMainClientConnect(TPointLink& link);
  void svsctMainClientDisconnect(TPointLink& link);
  // Reports the socket fault and clears the code so that nothing else raises it.
  void svsctMainClientError(TPointLink& link, TSocketEvent event, int& errorCode);
  // Handles everything one read delivered as one frame.
  void svsctMainClientRead(const std::shared_ptr<TPointLink>& link, std::string_view text);

 private:
  void HandleBatch(const std::shared_ptr<TPointLink>& link, std::string_view content);
  void HandleCommand(const std::shared_ptr<TPointLink>& link, std::string_view content);
  bool AnsweredAsRepeat(TPointLink& link, const TBatchFrame& batch);
  // A batch's request carries its document id and first point.
  void PrintRequestSteps(const std::shared_ptr<TPointLink>& link, int point, const std::string& docId = {},
                         int docPoint = -1);
  void WriteLineLog(const TDocLine& line);
  void StoreLine(const TDocLine& line);
  void CheckRoom(int firstPoint, const std::vector<TDocLine>& lines) const;
  bool IsRepeat(const TDocLine& line) const;

  TServerState& FState;
  TPrintStart FPrintStart;
  int FMaxLines = kDefaultMaxLines;
};

// "Команда #<code> (<point>) :: <text> Отд: ... НГ: ... Кол: ... Цена: ...", for the pane and "In".
std::string LineLogText(const TDocLine& line);

}  // namespace tillora
