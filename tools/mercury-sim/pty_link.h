#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "tools/mercury-sim/fault_schedule.h"
#include "tools/mercury-sim/register_emulator.h"

namespace tillora::sim {

// The emulator's end of a pseudo-terminal whose other end is linked at a path for the driver.
// It keeps a descriptor of that other end open itself, so a driver closing and reopening the
// port is no hang-up here. With a fault schedule it misbehaves as the schedule says.
class TPtyLink {
 public:
  // Throws std::runtime_error when the pty or the link cannot be made. An existing symbolic link
  // at the path is replaced; any other file there is left alone and refused.
  TPtyLink(TRegisterEmulator& emulator, std::string linkPath, int printMs, bool verbose,
           TFaultSchedule faults = TFaultSchedule());
  ~TPtyLink();
  TPtyLink(const TPtyLink&) = delete;
  TPtyLink& operator=(const TPtyLink&) = delete;

  const std::string& DevicePath() const { return FDevicePath; }

 private:
  // An answer waiting its turn, and the fault drawn for its request.
  struct TOutgoing {
    TReply Reply;
    std::optional<TFault> Fault;
  };

  void Open();
  void HangUp();
  bool Hear(char letter);
  void ReadMaster();
  void TakeAlarmReply(std::string& bytes);
  void SendNext();
  bool Misbehave(const TFault& fault, TReply& reply);
  bool Holding() const;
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
  std::deque<TOutgoing> FPending;  // answers not yet sent, in order
  QTimer FPrinting;                // acknowledges while a printing answer is held back
  int FPrintedMs = 0;

  TFaultSchedule FFaults;
  std::deque<std::optional<TFault>> FDrawn;  // for the requests heard in this read
  QTimer FHold;                    // a delayed or flooded answer is held back while it runs
  int FFloodLeftMs = 0;            // -1: flooding for good
  bool FAlarmRaised = false;       // the head answer waits for the driver's continue or cancel
  std::optional<int> FHangUp;      // a hang-up is due once this read is done; back after ms (-1 never)
};

}  // namespace tillora::sim
