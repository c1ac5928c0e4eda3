// The point frame codec: pure functions over the bytes of a frame.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/doc_line.h"

namespace tillora {

// Control bytes of the point protocol.
inline constexpr char kSOH = 0x01;
inline constexpr char kSTX = 0x02;
inline constexpr char kETX = 0x03;
inline constexpr char kEOT = 0x04;
inline constexpr char kRS = 0x1E;
inline constexpr char kUS = 0x1F;
inline constexpr char kReplyAck = 0x06;
inline constexpr char kReplyReject = 0x0F;
inline constexpr char kReplyBusy = 0x11;
inline constexpr char kReplyAlive = static_cast<char>(0xFF);

// A frame whose structure is wrong: too few fields, or a point outside 0-9.
class EFrameError : public std::runtime_error {
 public:
  explicit EFrameError(const std::string& message) : std::runtime_error(message) {}
};

enum class TFrameKind { None, Batch, Command };

struct TClassifiedFrame {
  TFrameKind Kind = TFrameKind::None;
  std::string_view Content;  // the frame without its framing bytes
};

// What one read delivered: a command frame (STX ... ETX), a batch frame (SOH ... EOT, also when
// wrapped in STX ... ETX), or neither. A frame with nothing inside is neither.
TClassifiedFrame ClassifyFrame(std::string_view text);

// The sum of all byte values; callers compare its low 8 bits.
int CalcCSum(std::string_view text);

// A batch frame's content split into its parts: body, separator, document id (5), separator,
// checksum (5).
struct TBatchFrame {
  std::string Body;
  std::string DocId;
  int Checksum = 0;
  int FirstPoint = 0;
};
TBatchFrame SplitBatch(std::string_view content);
bool BatchChecksumMatches(const TBatchFrame& batch);
// Every line of the body as a record. Numbers are read with the decimal separator given.
std::vector<TDocLine> ParseBatchLines(std::string_view body, char decimalSeparator);

struct TCommandFrame {
  TDocLine Line;
  bool ChecksumMatches = false;
};
// The eleven lines of a command frame; numbers take "." or "," as the decimal separator.
TCommandFrame ParseCommandFrame(std::string_view content);

// The frames a point sends, checksums computed: a batch of lines (nine fields each, as on the
// wire) with a five-byte document id, and a command frame of ten fields.
std::string BuildBatchFrame(const std::vector<std::vector<std::string>>& lines, std::string_view docId);
std::string BuildCommandFrame(const std::vector<std::string>& fields);

// Splits at CR LF, CR or LF; a break at the very end does not start another line.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace tillora
