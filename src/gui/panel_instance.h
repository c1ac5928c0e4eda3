// One panel per settings file: a later start brings the first one's window forward.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace tillora {

// The panel that runs for a settings file, found by later starts of the panel with the same file
// (for the same user) through a local socket named after that file. A later start asks it to
// come forward and ends, instead of failing on the port the first one holds. A server started
// with --console or --service keeps no such socket: a panel started beside it still meets the
// taken port.
class TPanelInstance : public QObject {
  Q_OBJECT
 public:
  explicit TPanelInstance(const QString& settingsPath);

  // true: a panel of these settings runs already and has brought its window forward; this start
  // ends. false: this is the first one, and it answers later starts from now on (ComeForward).
  bool AskFirstToComeForward();

  // The local socket's name: a hash of the settings file's canonical path and the user's home,
  // so that two shops' folders, or two users, on one PC keep apart.
  static QString ServerName(const QString& settingsPath);

 signals:
  // A later start asks for the window.
  void ComeForward();

 private:
  enum class TAnswer { Shown, Nobody, Silent };
  TAnswer AskFirst() const;
  void Listen();
  void Answer();

  QString FName;
  QLocalServer FServer;
};

}  // namespace tillora
