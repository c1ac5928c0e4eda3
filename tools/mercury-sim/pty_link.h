#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "register_emulator.h"

namespace tillora::sim {

// The emulator's end of a pseudo-terminal whose other end is linked at a path for the driver.
// It keeps a descriptor of that other end open itself, so a driver closing and reopening the
// port is no hang-up here.
class TPtyLink {
 public:
  // Throws std::runtime_error when the pty or the link cannot be made. An existing symbolic link
  // at the path is replaced; any other file there is left alone and refused.
  TPtyLink(TRegisterEmulator& emulator, std::string linkPath, int printMs, bool verbose);
  ~TPtyLink();
  TPtyLink(const TPtyLink&) = delete;
  TPtyLink& operator=(const TPtyLink&) = delete;

  const std::string& DevicePath() const { return FDevicePath; }

 private:
  void ReadMaster();
  void SendNext();
  void Send(const std::string& bytes);
  void Trace(const char* direction, const std::string& bytes) const;

  TRegisterEmulator& FEmulator;
  std::string FLinkPath;
  std::string FDevicePath;
  int FPrintMs;
  bool FVerbose;
  int FMaster = -1;
  int FSlave = -1;
  std::unique_ptr<QSocketNotifier> FNotifier;
  std::vector<TReply> FPending;  // answers not yet sent, in order
  QTimer FPrinting;              // acknowledges while a printing answer is held back
  int FPrintedMs = 0;
};

}  // namespace tillora::sim
