// The control socket's server side: requests from `tillora --ctl` and their answers.
#include "console/control_channel.h"

#include <algorithm>

#include <QDir>
#include <QLocalSocket>
#include <QTimer>

#include "common/codepage.h"
#include "common/currency.h"
#include "common/journal.h"
#include "console/control_peer.h"
#include "server/server.h"

namespace tillora {
namespace {

// Once a first character is found a last one exists too, so only text that is all blanks needs the
// early return.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A text shown on one line of the status: inner line breaks as " | ".
std::string OneLine(std::string text) {
  // The pairs are replaced before the bytewise pass, which would otherwise treat CR and LF as two
  // separate bytes. The replacement contains no CR LF, so the search comes to an end.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
  for (char& c : text) c = ShownByte(c);
  return text;
}

std::string Choices(const TOperatorRequest& request) {
  std::string words;
  for (TMsgResult choice : request.Choices) words += (words.empty() ? "" : "/") + std::string(ResultWord(choice));
  return words;
}

TControlReply Refused(const std::string& text) { return {false, text}; }

// "150.00", as the amount box shows it.
std::string AmountText(TCurrency amount) {
  // Cuts the last two of four decimals without rounding: 150.0000 gives 150.00, and 150.0050 gives
  // 150.00 as well.
  const std::string plain = CurrToPlainText(amount);
  return plain.substr(0, plain.size() - 2);
}

// The one answer a connection gets: its first line says whether the request was done. Whatever
// the peer sends after its line is not read.
void Reply(QObject* channel, QLocalSocket* socket, const TControlReply& reply) {
  // Must come before the write: further bytes from the peer would otherwise call Read again and
  // produce a second reply on the same connection.
  QObject::disconnect(socket, &QLocalSocket::readyRead, channel, nullptr);
  std::string text = reply.Text;
  if (!text.empty() && text.back() != '\n') text += '\n';
  socket->write(QByteArray(reply.Done ? "0\n" : "1\n") + QByteArray::fromStdString(Cp1251ToUtf8(text)));
  // Qt closes the connection only after the pending bytes are written, so the reply is not cut
  // short. The disconnected signal then deletes the socket, as set up in Accept.
  socket->disconnectFromServer();
}

}  // namespace

TControlChannel::TControlChannel(TServer& server, int answerSeconds, QObject* parent)
    : QObject(parent), FServer(server), FAnswerSeconds(answerSeconds) {
  connect(&FListener, &QLocalServer::newConnection, this, &TControlChannel::Accept);
}

// Unregisters before the panes and the listener are destroyed, so no event reaches a
// half-destroyed channel. It runs even when Start failed and nothing was registered.
TControlChannel::~TControlChannel() { RemoveRemoteFrontEnd(this); }

bool TControlChannel::Start(const QString& path, std::string& why) {
  {
    // Tells a running server from a leftover file by connecting, with up to a second's wait.
    // Without this check removeServer below would take the socket file away from a server still in
    // use. The inner block closes the probe before listening starts.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) {
      why = "another server answers on " + path.toStdString();
      return false;
    }
  }
  // Nobody answers: the socket is what a server that ended left behind.
  QLocalServer::removeServer(path);
  // Set before listen, because Qt applies the access rights while it creates the socket.
  FListener.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
  if (!FListener.listen(path)) {
    why = "cannot listen on " + path.toStdString() + ": " + FListener.errorString().toStdString();
    return false;
  }
  // Registered only once listening works: a channel nobody can reach must not hold questions open
  // for AnswerSeconds.
  AddRemoteFrontEnd(this);
  return true;
}

std::string TControlChannel::WaitsWhere() const { return Ru("через tillora --ctl"); }
std::string TControlChannel::AnsweredFrom() const { return Ru("через tillora --ctl"); }

void TControlChannel::AddSvrEvent(const std::string& text) { FSvrPane.Add(text, kPaneLines); }
void TControlChannel::AddEcrEvent(const std::string& text) { FEcrPane.Add(text, kPaneLines); }

void TControlChannel::Accept() {
  // One signal may stand for several waiting connections, so the queue is drained.
  while (QLocalSocket* socket = FListener.nextPendingConnection()) {
    // The listener owns the socket and would keep it until its own end; deleting it on disconnect
    // stops finished connections from piling up.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
  }
}

// One line per connection; a peer that sends more than a line's worth without its end is cut off.
void TControlChannel::Read(QLocalSocket* socket) {
  // Returns to wait for the next readyRead while there is no line end and at most 4096 bytes are
  // buffered. Beyond that it goes on, so that a peer that never ends its line cannot grow the
  // buffer without limit.
  if (!socket->canReadLine() && socket->bytesAvailable() <= kMaxControlLine) return;  // the line is on its way
  // The extra byte is for the line end: 4096 bytes plus the newline pass. Of a 5000-byte line only
  // 4097 bytes are read, which do not end in a newline, and the request is refused.
  const QByteArray line = socket->readLine(kMaxControlLine + 1);
  if (!line.endsWith('\n')) return Reply(this, socket, Refused(Ru("Слишком длинный запрос")));
  Reply(this, socket, Handle(Utf8ToCp1251(line.trimmed().toStdString()), ControlPeer(*socket)));
}

TControlReply TControlChannel::Handle(const std::string& line, const std::string& client) {
  const TActor by{Ru("Управление"), client};
  const size_t space = line.find(' ');
  // Without a space, find gives npos and substr takes the whole line. "answer ok 12" splits into
  // "answer" and "ok 12".
  const std::string word = line.substr(0, space);
  const std::string argument = space == std::string::npos ? std::string() : Trimmed(line.substr(space + 1));
  if (word == "status") return {true, StatusText()};
  if (word == "answer") return Answer(argument, by);
  const TPanelCommand* command = FindPanelCommand(word);
  if (!command) {
    return Refused(Ru("Неизвестная команда «") + word + Ru("»; команды: status, answer ОТВЕТ [НОМЕР], ") +
                   PanelCommandList());
  }
  // These two only fill FBoxes, so they run at once and the reply can show the values now in force
  // or the reason for a refusal.
  if (command->Action == TPanelAction::SetCashier || command->Action == TPanelAction::SetAmount) {
    const TPanelReply reply = RunPanelLine(FServer, word, argument, FBoxes);
    if (!reply.Ok) return Refused(reply.Error);
    return {true, Ru("Кассир: «") + FBoxes.Cashier + Ru("», сумма: ") + AmountText(FBoxes.Amount)};
  }
  WriteCommandLine(by, *command);
  // The register's work starts once this request has its answer, as a button pressed now would.
  QTimer::singleShot(0, this, [this, word] { RunPanelLine(FServer, word, "", FBoxes); });
  // Sent before the command has run, so it confirms only the handover. The timer reads FBoxes when
  // it fires, and being bound to this channel it does not fire after the channel is destroyed.
  return {true, Ru("Команда «") + word + Ru("» (") + Ru(command->Hint) +
                    Ru(") передана; ход работы показывает tillora --ctl status")};
}

// "answer ok" answers the question the register waits on now (the innermost); "answer ok 12"
// the one with that number.
TControlReply TControlChannel::Answer(const std::string& argument, const TActor& by) {
  const size_t space = argument.find(' ');
  const std::string word = argument.substr(0, space);
  TMsgResult answer;
  if (!ResultFromWord(word, answer)) return Refused(Ru("Ответ — одно из слов вопроса: ok, cancel, retry, yes, no, abort, ignore"));
  const std::vector<TOperatorRequest> open = OpenRequests();
  if (open.empty()) return Refused(Ru("Вопросов нет"));
  // OpenRequests lists the outermost first, so the last one is the innermost, taken when no number
  // is given.
  int id = open.back().Id;
  if (space != std::string::npos) {
    try {
      id = StrToInt(Trimmed(argument.substr(space + 1)));
    } catch (const std::exception&) {
      return Refused(Ru("Номер вопроса — целое число, как его показывает tillora --ctl status"));
    }
  }
  // Searches the copy taken above. It keeps the text and the choices for the reply even after
  // AnswerRequest has closed the request itself.
  auto asked = std::find_if(open.begin(), open.end(), [id](const TOperatorRequest& r) { return r.Id == id; });
  if (asked == open.end()) return Refused(Ru("Вопроса ") + std::to_string(id) + Ru(" нет (уже ответили?)"));
  if (!AnswerRequest(id, answer, by, AnsweredFrom()))
    return Refused(Ru("Ответ ") + word + Ru(" не подходит; выбор: ") + Choices(*asked));
  return {true, Ru("Ответ ") + word + Ru(" принят: ") + OneLine(asked->Text)};
}

std::string TControlChannel::StatusText() const {
  const TRegisterStatus reg = FServer.RegisterStatus();
  const TServerState& state = FServer.State();
  const TPrintCounts& counts = FServer.PrintQueue().Counts();
  // The connection state counts only once a driver is bound, so that is tested first.
  std::string text = Ru("Регистратор: ") + (reg.Kind.empty() ? Ru("не задан") : reg.Kind) + ", " +
                     (!reg.Bound ? Ru("драйвер не подключен") : reg.OnLine ? Ru("на связи") : Ru("нет связи"));
  if (reg.Shift) text += Ru(", смена ") + *reg.Shift;
  text += "\n";
  if (!reg.LastError.empty()) text += Ru("Последняя ошибка: ") + OneLine(reg.LastError) + "\n";
  text += Ru("Очередь: ") + (state.FPrintQueue.empty() ? Ru("пусто") : state.FPrintQueue) +
          (state.FPrinting ? Ru(" (идёт печать)") : "") + "\n";
  text += Ru("Документы: напечатано ") + std::to_string(counts.Printed) + Ru(", не напечатано ") +
          std::to_string(counts.Failed) + Ru(", снято из очереди ") + std::to_string(counts.Dropped) + "\n";
  // Listed outermost first: the last question shown is the one that "answer ok" without a number
  // goes to.
  const std::vector<TOperatorRequest> open = OpenRequests();
  if (open.empty()) text += Ru("Вопросов нет\n");
  for (const TOperatorRequest& request : open) {
    text += Ru("Вопрос ") + std::to_string(request.Id) + " [" + Choices(request) + "]: " + OneLine(request.Text) + "\n";
    // Uses the first choice as the sample answer: request 12 with ok/cancel shows "answer ok 12".
    // Each request must therefore have at least one choice.
    text += Ru("  ответить: tillora --ctl answer ") + ResultWord(request.Choices.front()) + " " +
            std::to_string(request.Id) + "\n";
  }
  auto pane = [&text](const char* title, const TEventPane& lines) {
    text += Ru(title) + "\n";
    for (const std::string& line : lines.Lines()) text += "  " + OneLine(line) + "\n";
  };
  pane("События сервера:", FSvrPane);
  pane("События регистратора:", FEcrPane);
  return text;
}

int ControlAnswerSeconds(const TIniFile& settings) {
  return settings.ReadInteger("Control", "AnswerSeconds", 0, 0, 86400);
}

std::unique_ptr<QObject> StartControlChannel(TServer& server) {
  // Without settings the wait is 0, so the channel does not hold a question open.
  auto channel =
      std::make_unique<TControlChannel>(server, server.Settings() ? ControlAnswerSeconds(*server.Settings()) : 0);
  std::string why;
  // A full path is needed: on Unix Qt puts a bare socket name into the temporary directory, not
  // the current folder.
  if (channel->Start(QDir::current().absoluteFilePath(kControlSocketName), why)) return channel;
  // Failure is only reported and the caller gets nullptr, so the server can go on without the
  // socket.
  const std::string text = "tillora --ctl off: " + why;
  AddSvrEvent(text);
  WriteErrorLog(text);
  return nullptr;
}

}  // namespace tillora
