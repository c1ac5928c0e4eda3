// The control socket beside the journals, through which `tillora --ctl` sees and drives a running
// server: its status, the answer to the register's question, and the panel's commands.
#pragma once

#include <memory>
#include <string>

#include <QLocalServer>
#include <QObject>
#include <QString>

#include "common/event_pane.h"
#include "common/ini_file.h"
#include "common/operator.h"
#include "server/panel_commands.h"

class QLocalSocket;

namespace tillora {

class TServer;

// The answer to one request: whether it was done, and what to show (code page 1251).
struct TControlReply {
  bool Done = true;
  std::string Text;
};

// The socket's file in the folder the journals are written to (the current one).
inline constexpr const char* kControlSocketName = "tillora.ctl";
// A request is one line; a longer one is no request.
inline constexpr qsizetype kMaxControlLine = 4096;

// A front-end beside the panel or the console, for an admin in a shell: each connection sends one
// line ("status", "answer ok", "x", "cashier Иванова И.И.", ...), UTF-8, and gets "0" (done) or
// "1" (refused) on the first line of the answer, the text after it, and the end of the
// connection. Only the service's own user and group may connect. A question that nobody can
// answer at the server waits for an answer here for AnswerSeconds.
class TControlChannel : public QObject, public TRemoteFrontEnd {
  Q_OBJECT
 public:
  static constexpr int kPaneLines = 10;  // lines of each pane the status shows

  TControlChannel(TServer& server, int answerSeconds, QObject* parent = nullptr);
  ~TControlChannel() override;

  // Listens at `path`; a socket file left by a server that ended is replaced, one that a running
  // server answers on is not. False, with the reason, when it cannot listen.
  bool Start(const QString& path, std::string& why);

  void AddSvrEvent(const std::string& text) override;
  void AddEcrEvent(const std::string& text) override;
  void Offer(const TOperatorRequest&) override {}
  void Closed(int, TMsgResult) override {}
  int AnswerSeconds() const override { return FAnswerSeconds; }
  std::string WaitsWhere() const override;
  std::string AnsweredFrom() const override;

  // `client`: who sent the line, as the journal names them.
  TControlReply Handle(const std::string& line, const std::string& client);
  // What the page shows: the register, the queue, the counters, the open questions, the panes.
  std::string StatusText() const;

 private:
  void Accept();
  void Read(QLocalSocket* socket);
  TControlReply Answer(const std::string& argument, const TActor& by);

  TServer& FServer;
  int FAnswerSeconds;
  QLocalServer FListener;
  TEventPane FSvrPane;
  TEventPane FEcrPane;
  TPanelBoxes FBoxes;  // the cashier name and the amount the commands given here use
};

// [Control] AnswerSeconds (default 0, up to 86400): how long a question that nobody at the server can
// answer waits for an answer through the socket; 0 answers it at once, as without the socket. The
// package's settings wait 300 s.
int ControlAnswerSeconds(const TIniFile& settings);

// Starts the control socket in the current folder, with ControlAnswerSeconds. Says on the server pane and in errors.log
// why it does not start when it cannot; nullptr then.
std::unique_ptr<QObject> StartControlChannel(TServer& server);

}  // namespace tillora
