// The point frame codec: classifying, checking and parsing batch and command frames.
#include "server/frame_codec.h"

#include <cstdio>

#include "common/convert_error.h"

namespace tillora {
namespace {

constexpr size_t kBatchFieldCount = 9;
constexpr size_t kCommandFieldCount = 11;
constexpr size_t kDocIdLength = 5;
constexpr size_t kChecksumLength = 5;
// Separator, document id, separator, checksum: 12 bytes at the end of each batch.
constexpr size_t kBatchTrailerLength = 1 + kDocIdLength + 1 + kChecksumLength;
constexpr int kQuantityScale = 1;  // thousandths, to ten-thousandths
constexpr int kPriceScale = 2;     // hundredths, to ten-thousandths

// Keeps empty parts: two separators in a row give an empty field, and empty text gives one empty
// part. The parts are views into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string LineText(std::string_view text) { return std::string(text.substr(0, TDocLine::kLineTextLength)); }

std::string CommasToPoints(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

TDocLine ParseBatchLine(std::string_view line, size_t index, char decimalSeparator) {
  std::vector<std::string_view> f = Split(line, kUS);
  if (f.size() < kBatchFieldCount)
    throw EFrameError("Batch line " + std::to_string(index + 1) + " has " + std::to_string(f.size()) +
                      " fields, 9 expected");
  TDocLine r;
  r.Point = StrToInt(f[0]);
  r.Command = StrToInt(f[1]);
  r.Department = StrToInt(f[2]);
  r.LineText = LineText(f[3]);
  r.Quantity = TCurrency::FromRaw(ParseDecimalScaled(f[4], decimalSeparator, kQuantityScale));
  r.Price = TCurrency::FromRaw(ParseDecimalScaled(f[5], decimalSeparator, kPriceScale));
  r.TaxGroup = StrToInt(f[6]);
  r.PayType = StrToInt(f[7]);
  r.Wide = StrToInt(f[8]);
  // One digit at most, since SplitBatch reads the first point from a single byte.
  if (r.Point < 0 || r.Point > 9)
    throw EFrameError("Batch line " + std::to_string(index + 1) + ": point " + std::to_string(r.Point) +
                      " out of range");
  return r;
}

}  // namespace

// The outer STX/ETX pair is taken off first, so a batch is recognised both bare and wrapped in it.
// The returned content is a view into text; a frame with nothing inside is neither kind.
TClassifiedFrame ClassifyFrame(std::string_view text) {
  bool command = text.size() >= 2 && text.front() == kSTX && text.back() == kETX;
  if (command) text = text.substr(1, text.size() - 2);
  if (text.size() > 2 && text.front() == kSOH && text.back() == kEOT)
    return {TFrameKind::Batch, text.substr(1, text.size() - 2)};
  if (command && !text.empty()) return {TFrameKind::Command, text};
  return {};
}

int CalcCSum(std::string_view text) {
  int sum = 0;
  // Where char is signed, bytes above 127 would lower the sum without the cast.
  for (char c : text) sum += static_cast<unsigned char>(c);
  return sum;
}

// CR, LF and CR LF each end a line. Empty lines in the middle are kept, but a break at the very
// end adds none, unlike Split: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// Cuts the trailer off from the back by its fixed lengths, because the same separator also stands
// between the lines of the body.
TBatchFrame SplitBatch(std::string_view content) {
  if (content.size() < kBatchTrailerLength)
    throw EFrameError("Batch frame of " + std::to_string(content.size()) + " bytes has no document id and checksum");
  TBatchFrame batch;
  batch.Checksum = StrToInt(content.substr(content.size() - kChecksumLength));
  content.remove_suffix(kChecksumLength + 1);
  batch.DocId = std::string(content.substr(content.size() - kDocIdLength));
  content.remove_suffix(kDocIdLength + 1);
  batch.Body = std::string(content);
  batch.FirstPoint = StrToInt(content.substr(0, 1));
  return batch;
}

bool BatchChecksumMatches(const TBatchFrame& batch) {
  // The sum takes in the separator after the body, but not the document id.
  return batch.Checksum == ((CalcCSum(batch.Body) + kRS) & 0xFF);
}

std::vector<TDocLine> ParseBatchLines(std::string_view body, char decimalSeparator) {
  std::string lineBreaks(body);
  for (char& c : lineBreaks)
    if (c == kRS) c = '\n';
  std::vector<TDocLine> records;
  // The lines are views into lineBreaks, so that copy must live until the records are parsed.
  // Breaks already in the body separate records too.
  std::vector<std::string_view> lines = SplitLines(lineBreaks);
  for (size_t i = 0; i < lines.size(); ++i) records.push_back(ParseBatchLine(lines[i], i, decimalSeparator));
  return records;
}

TCommandFrame ParseCommandFrame(std::string_view content) {
  std::vector<std::string_view> f = SplitLines(content);
  if (f.size() < kCommandFieldCount)
    throw EFrameError("Command frame has " + std::to_string(f.size()) + " lines, 11 expected");
  auto integer = [&](size_t i) { return StrToInt(CommasToPoints(f[i])); };
  auto money = [&](size_t i) { return StrToCurr(CommasToPoints(f[i]), '.'); };
  TCommandFrame frame;
  TDocLine& r = frame.Line;
  r.Point = integer(0);
  r.LineId = integer(1);
  r.Command = integer(2);
  r.Wide = integer(3);
  r.Department = integer(4);
  r.LineText = LineText(f[5]);
  r.Quantity = money(6);
  r.Price = money(7);
  r.TaxGroup = integer(8);
  r.PayType = integer(9);
  r.CheckByte = static_cast<uint8_t>(integer(10) & 0xFF);

  // The sum is rebuilt from the first ten fields with CR LF after each, whichever breaks arrived.
  // Those breaks add 23 a field, 230 in all: field bytes summing to 500 give 730, and the low byte
  // is 218. A mismatch is only flagged, so the caller must look at ChecksumMatches.
  int sum = 0;
  for (size_t i = 0; i + 1 < kCommandFieldCount; ++i) sum += CalcCSum(f[i]) + '\r' + '\n';
  frame.ChecksumMatches = (sum & 0xFF) == r.CheckByte;
  return frame;
}

std::string BuildBatchFrame(const std::vector<std::vector<std::string>>& lines, std::string_view docId) {
  std::string body;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) body += kRS;
    for (size_t k = 0; k < lines[i].size(); ++k) body += (k ? std::string(1, kUS) : std::string()) + lines[i][k];
  }
  char checksum[8];
  // Padded to the five digits that SplitBatch cuts off: 6 is sent as "00006".
  std::snprintf(checksum, sizeof checksum, "%05d", (CalcCSum(body) + kRS) & 0xFF);
  std::string id(docId.substr(0, kDocIdLength));
  // A short id is filled with zeros on the right, "42" becoming "42000"; a longer one has been cut
  // to five bytes.
  id.resize(kDocIdLength, '0');
  return std::string(1, kSOH) + body + kRS + id + kRS + checksum + kEOT;
}

std::string BuildCommandFrame(const std::vector<std::string>& fields) {
  std::string content;
  for (const std::string& field : fields) content += field + "\r\n";
  // The checksum follows the last CR LF, so it becomes a line of its own: ten fields make the
  // eleven lines ParseCommandFrame needs.
  return std::string(1, kSTX) + content + std::to_string(CalcCSum(content) & 0xFF) + kETX;
}

}  // namespace tillora
