#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSocketNotifier>

namespace tillora::test {

// The register's end of a real pseudo-terminal, played in-process on the GUI thread. The driver
// opens SlavePath() with its QSerialPort; everything it writes arrives here. A slave descriptor
// stays open as well, so the driver closing its port is no hang-up for this side.
class TPtyRegister {
 public:
  TPtyRegister();
  ~TPtyRegister();
  TPtyRegister(const TPtyRegister&) = delete;
  TPtyRegister& operator=(const TPtyRegister&) = delete;

  const std::string& SlavePath() const { return FSlavePath; }
  int SlaveFd() const { return FSlave; }

  void Send(const std::string& bytes);
  // Starts the record afresh, after the bytes written so far (the ESC ESC of a Connect, say).
  void Forget();
  void SendLater(int ms, const std::string& bytes);
  // The other end goes away: both descriptors of this side close.
  void HangUp();

  // Every byte the driver has written, and the request frames (STX ... ETX) among them.
  std::string Received;
  std::vector<std::string> Requests;
  // Called with each request frame as it completes; the default answers nothing.
  std::function<void(const std::string& frame)> OnRequest;
  // Called when ESC ESC ends the raw bytes of a printer pass-through (after a "6" request).
  std::function<void()> OnPassThroughEnd;

 private:
  void ReadMaster();
  void Scan();

  int FMaster = -1;
  int FSlave = -1;
  std::string FSlavePath;
  std::unique_ptr<QSocketNotifier> FNotifier;
  size_t FScanned = 0;
  bool FPassThrough = false;  // a "6" request came and its ESC ESC has not
};

// An answer frame as the register lays it out: the letter at 2, the state word at 4-7, the result
// at 9-12, the printer status at 14-15, and for "J" the document number from position 20.
std::string AnswerFrame(char letter, int stateWord, int result, int printerStatus,
                        const std::string& docNumber = "");
// The frame around any inner bytes, with a correct checksum: STX inner BCC ETX.
std::string Framed(const std::string& inner);

// Runs the event loop for ms milliseconds.
void RunEventsFor(int ms);

}  // namespace tillora::test
