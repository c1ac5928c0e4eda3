#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "ini_file.h"
#include "listener.h"
#include "point_protocol.h"
#include "server_state.h"

namespace tillora {

inline constexpr int kDefaultListenerPort = 9514;

enum class TStartResult {
  Running,     // listener active
  NoSettings,  // the settings file is missing: the program stays up and serves nothing
  MustEnd,     // the program ends as soon as its message loop runs
};

// The request server without its windows: settings, listener, buffers and print queue. Both
// front-ends (the operator panel and the console) own one.
class TServer : public QObject {
  Q_OBJECT
 public:
  explicit TServer(QObject* parent = nullptr);
  ~TServer() override;

  // The settings file beside the executable, named like it with ".ini".
  static QString DefaultSettingsPath();

  // The start-up sequence: settings file, listener.
  TStartResult FormCreate(const QString& settingsPath);
  // Shutdown after the close has been confirmed (or asked for by a signal or command).
  void FormClose();

  TServerState& State() { return FState; }
  const TIniFile* Settings() const { return FIniFile.get(); }
  TListener& Listener() { return FListener; }

 private:
  void PrintStart(const std::shared_ptr<TPointLink>& link, int point);

  std::unique_ptr<TIniFile> FIniFile;
  TServerState FState;
  TPointProtocol FProtocol;
  TListener FListener;
};

}  // namespace tillora
