/*
 * Cuts a byte stream into request frames and raw printer data, applies them to a shift and
 * document held in memory, and builds the answer frames. Feed collects bytes and checks the
 * checksum, Handle checks the password and picks the command, and the document and report handlers
 * change the state and write the paper tape through OnTape. Closing or cancelling needs an open
 * document, while a report needs none open. An answer carries the state word, so state changes
 * come before the call to Answer.
 */
#include "tools/mercury-sim/register_emulator.h"

#include <array>
#include <cstdio>

#include <QDateTime>

#include "common/codepage.h"
#include "common/convert_error.h"

namespace tillora::sim {
namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char NUL = 0x00;
constexpr char ESC = 0x1B;

// Result codes a healthy register gives to a faulty request.
constexpr int kOk = 0;
// For a request whose layout parses but which holds a value not taken, such as document type 3;
// kBadFormat is for fields that cannot be cut out of the body.
constexpr int kBadField = 5;
constexpr int kBadPassword = 18;
constexpr int kBadFormat = 25;
constexpr int kNoSuchCommand = 29;
constexpr int kBadChecksum = 30;
// The document state forbids the command: a close or cancel with none open, or a report during
// one.
constexpr int kNotNow = 42;

constexpr int kPrinterHealthy = 0x4C;
constexpr size_t kLineLimit = 1 << 16;  // bytes that never end a frame are dropped past this

std::string Hex(int value, int digits) {
  // Room for the eight digits of a 32-bit value. The width is a minimum, so Hex(5, 4) gives "0005"
  // but a longer value is not cut.
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Reads the next NUL-ended field; false when no NUL follows.
bool NextField(std::string_view& rest, std::string& field) {
  // An empty field is valid: a leading NUL gives "" and true. On false both arguments are
  // unchanged.
  size_t nul = rest.find(NUL);
  if (nul == std::string_view::npos) return false;
  field = std::string(rest.substr(0, nul));
  rest.remove_prefix(nul + 1);
  return true;
}

bool Skip(std::string_view& rest, std::string_view expected) {
  if (!rest.starts_with(expected)) return false;
  rest.remove_prefix(expected.size());
  return true;
}

std::string Nuls(size_t count) { return std::string(count, NUL); }

// A value without the spaces or NUL bytes that pad it.
std::string Unpadded(std::string_view value) {
  // The length 2 is needed: a view made from the literal alone would end at its NUL and hold only
  // the space.
  size_t end = value.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? "" : std::string(value.substr(0, end + 1));
}

// A field of the item requisite: its text, NUL bytes up to the width, one NUL more.
bool ItemField(std::string_view& rest, size_t width, std::string& text) {
  size_t end = rest.find(NUL);
  // An empty text is refused, so quantity and price have at least one byte.
  if (end == std::string_view::npos || end == 0) return false;
  text = std::string(rest.substr(0, end));
  rest.remove_prefix(end);
  // With width 11, "1.000" takes 5 bytes and must be followed by 11 - 5 + 1 = 7 NUL bytes; a text
  // of 11 bytes or more by one.
  return Skip(rest, Nuls((text.size() < width ? width - text.size() : 0) + 1));
}

// Requisite codes, counts and departments pass this test before std::stoi sees them. Empty text
// with length 0 passes too, so ParseItem tests for an empty department itself.
bool IsDigits(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A register counts money in kopecks: a line's amount is rounded to them, half away from zero.
TCurrency InKopecks(TCurrency value) {
  int64_t raw = value.Raw();
  // Division truncates toward zero, so the half must carry the sign: raw 12350 becomes 12400 / 100
  // * 100 = 12400, and -12350 becomes -12400.
  int64_t half = raw < 0 ? -50 : 50;
  return TCurrency::FromRaw((raw + half) / 100 * 100);
}

std::string Money(TCurrency value) {
  std::string text = CurrToPlainText(value);
  // Cuts the last two characters without rounding; line amounts have been rounded by InKopecks
  // before.
  return text.substr(0, text.size() - 2);
}

// An EConvertError from here is caught in HandleDocument and answered with kBadField.
TCurrency ParseAmount(const std::string& text) { return StrToCurr(text, '.'); }

size_t Width(const std::string& utf8) {
  size_t count = 0;
  // UTF-8 continuation bytes have the top bits 10, so this counts characters: "№ 12" is 6 bytes
  // but 4 columns.
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

const char* DocumentName(int type) {
  switch (type) {
    case 0: return "ПРОДАЖА";
    case 1: return "ВОЗВРАТ ПРОДАЖИ";
    case 2: return "ВНЕСЕНИЕ";
    default: return "ДОКУМЕНТ";
  }
}

}  // namespace

std::string Checksum(std::string_view body) {
  unsigned sum = 0;
  for (char c : body) sum += static_cast<unsigned char>(c);
  // Keeps the low byte of the sum, so 0x1A3 gives "A3". Feed compares text, so a request must use
  // uppercase digits as well.
  return Hex(static_cast<int>(sum % 256), 2);
}

// The inverse of the program's own 1251 -> 866 table, for the letters and signs that have a place.
std::string Cp866ToUtf8(std::string_view text) {
  // Built once, on the first call, by converting each upper 1251 byte and storing it under the 866
  // byte it gives.
  static const std::array<char, 256> inverse = [] {
    std::array<char, 256> table{};
    // ASCII maps to itself; an upper 866 byte that the next loop does not reach stays '?'.
    for (int b = 0; b < 256; ++b) table[b] = b < 0x80 ? static_cast<char>(b) : '?';
    for (int b = 0x80; b < 0x100; ++b) {
      std::string oem = Cp1251ToCp866(std::string(1, static_cast<char>(b)));
      auto o = static_cast<unsigned char>(oem[0]);
      // A result below 0x80 is skipped, or it would overwrite the ASCII entry there.
      if (o >= 0x80) table[o] = static_cast<char>(b);
    }
    return table;
  }();
  std::string cp1251;
  for (char c : text) cp1251 += inverse[static_cast<unsigned char>(c)];
  return Cp1251ToUtf8(cp1251);
}

TRegisterEmulator::TRegisterEmulator(std::string password) : FPassword(std::move(password)) {}

int TRegisterEmulator::StateWord() const {
  // Between documents the type of the last closed or cancelled one is reported. With the shift
  // open and a document of type 2 open the word is 0x0001 | 0x0100 | 0x0800 = 0x0901.
  int type = FDocumentOpen ? FDocument.Type : FLastDocType;
  return (FShiftOpen ? 0x0001 : 0) | (FDocumentOpen ? 0x0100 : 0) | ((type & 0x1F) << 10);
}

std::vector<TReply> TRegisterEmulator::Feed(std::string_view bytes) {
  std::vector<TReply> replies;
  // Bytes stay in FLine between calls, so a frame may arrive in pieces and one call may complete
  // several.
  FLine.append(bytes);
  for (;;) {
    // Tested on each pass, because a "6" frame handled in this very call turns the bytes behind it
    // into raw data.
    if (FPassThrough) {
      size_t end = FLine.find(std::string(2, ESC));
      if (end == std::string::npos) break;
      std::string raw = FLine.substr(0, end);
      FLine.erase(0, end + 2);
      // Cleared before Heard is asked, so an ignored request still returns the line to frames.
      FPassThrough = false;
      if (!Heard('6')) continue;
      PrintRaw(raw);
      // The second answer of a pass-through: the first went out for the "6" frame that began it.
      replies.push_back(Answer('6', kOk, true));
      continue;
    }
    size_t start = FLine.find(STX);
    if (start == std::string::npos) {
      FLine.clear();
      break;
    }
    size_t end = FLine.find(ETX, start);
    if (end == std::string::npos) {
      // Drops noise before STX and keeps the unfinished frame for the next call.
      FLine.erase(0, start);
      if (FLine.size() > kLineLimit) FLine.clear();
      break;
    }
    std::string inner = FLine.substr(start + 1, end - start - 1);
    // The frame is removed before it is judged, so the branches below can continue without meeting
    // it again.
    FLine.erase(0, end + 1);
    // Hears is asked before the length and checksum tests, so it hears of malformed frames too;
    // '?' stands for an empty one.
    if (!Heard(inner.empty() ? '?' : inner[0])) continue;
    // The least frame is a letter and two checksum digits. This also guarantees Handle a body that
    // is not empty.
    if (inner.size() < 3) {
      replies.push_back(Answer('?', kBadFormat));
      continue;
    }
    std::string body = inner.substr(0, inner.size() - 2);
    if (Checksum(body) != inner.substr(inner.size() - 2)) {
      replies.push_back(Answer(body[0], kBadChecksum));
      continue;
    }
    replies.push_back(Handle(body));
  }
  return replies;
}

bool TRegisterEmulator::Heard(char letter) const { return !Hears || Hears(letter); }

TReply TRegisterEmulator::Handle(const std::string& body) {
  char letter = body[0];
  std::string_view rest = std::string_view(body).substr(1);
  std::string password;
  // Each command has the password as its first field, so it is checked before the letter is looked
  // at.
  if (!NextField(rest, password)) return Answer(letter, kBadFormat);
  if (password != FPassword) return Answer(letter, kBadPassword);
  std::string field;
  switch (letter) {
    case 'J':
      return Answer(letter, kOk);
    case '1': {
      std::string number, name;
      // The number must be present but is not kept.
      if (!NextField(rest, number) || !NextField(rest, name)) return Answer(letter, kBadFormat);
      FCashier = Cp866ToUtf8(name);
      return Answer(letter, kOk);
    }
    case 'S':
      return HandleDocument(letter, rest);
    case '_':
      return HandleReport(letter, rest);
    case '8':
      Tape("[денежный ящик открыт]");
      return Answer(letter, kOk);
    case '6':
      // Feed reads what follows this frame as raw bytes up to ESC ESC.
      FPassThrough = true;
      return Answer(letter, kOk);
    default:
      return Answer(letter, kNoSuchCommand);
  }
}

namespace {

bool ParseItem(std::string_view& rest, TRequisite& item) {
  item.Code = "11";
  // The literal is in pieces because an octal escape takes up to three digits: "\01002" would
  // start with \010. The length 15 is given because the text contains NUL bytes.
  if (!Skip(rest, std::string("11\0" "1002\0" "0\0\0" "1\0\0\0", 15))) return false;
  if (!NextField(rest, item.Department) || !IsDigits(item.Department, item.Department.size()) ||
      item.Department.empty() || item.Department.size() > 3)
    return false;
  if (!Skip(rest, std::string(1, NUL) + "0" + Nuls(12))) return false;
  if (!ItemField(rest, 11, item.Quantity) || !ItemField(rest, 11, item.Price)) return false;
  return Skip(rest, std::string("     ") + NUL);
}

// code NUL attributes NUL column NUL row, six NULs, a value of 40 bytes, NUL.
bool ParseBlock(std::string_view& rest, TRequisite& requisite) {
  // The fixed layout adds up to 2+1+4+1+2+1+3+6+40+1 = 61 bytes, which the offsets below rely on.
  if (rest.size() < 61) return false;
  std::string_view block = rest.substr(0, 61);
  if (block[2] != NUL || block[7] != NUL || block[10] != NUL || block.substr(14, 6) != Nuls(6) ||
      block[60] != NUL)
    return false;
  requisite.Code = block.substr(0, 2);
  requisite.Attributes = block.substr(3, 4);
  requisite.Column = block.substr(8, 2);
  requisite.Row = block.substr(11, 3);
  requisite.Value = Unpadded(block.substr(20, 40));
  rest.remove_prefix(61);
  return IsDigits(requisite.Code, 2) && IsDigits(requisite.Attributes, 4) &&
         IsDigits(requisite.Column, 2) && IsDigits(requisite.Row, 3);
}

bool ParseRequisites(std::string_view rest, unsigned count, std::vector<TRequisite>& out) {
  for (unsigned i = 0; i < count; ++i) {
    TRequisite requisite;
    // Items differ in layout and length from the other requisites, so the code decides the parser
    // before anything is consumed.
    bool ok = rest.starts_with("11") ? ParseItem(rest, requisite) : ParseBlock(rest, requisite);
    if (!ok) return false;
    out.push_back(requisite);
  }
  // Leftover bytes mean the count and the data disagree, and the request is refused.
  return rest.empty();
}

}  // namespace

TReply TRegisterEmulator::HandleDocument(char letter, std::string_view rest) {
  std::string type, flags, count;
  if (!NextField(rest, type) || !NextField(rest, flags) || !NextField(rest, count))
    return Answer(letter, kBadFormat);
  if (type != "0" && type != "1" && type != "2") return Answer(letter, kBadField);
  if (!IsDigits(count, 3)) return Answer(letter, kBadFormat);
  std::vector<TRequisite> requisites;
  // All requisites are parsed before any state changes, so a malformed request neither opens nor
  // alters a document.
  if (!ParseRequisites(rest, static_cast<unsigned>(std::stoi(count)), requisites))
    return Answer(letter, kBadFormat);
  try {
    if (flags == "00") {
      // If the first requisite is neither text nor an item, a title is coming and its "10" field
      // prints the document name; otherwise OpenDocument prints it. With a document already open,
      // the request's type has no effect.
      if (!FDocumentOpen) OpenDocument(type[0] - '0', !requisites.empty() && requisites[0].Code != "99" && requisites[0].Code != "11");
      AddToDocument(requisites);
      return Answer(letter, kOk, true);
    }
    // CloseDocument runs before Answer is entered, so the state word already shows the document
    // closed.
    if (flags == "04") return Answer(letter, CloseDocument(requisites), true);
    if (flags == "08") {
      if (!FDocumentOpen) return Answer(letter, kNotNow);
      CancelDocument();
      return Answer(letter, kOk, true);
    }
  } catch (const EConvertError&) {
    return Answer(letter, kBadField);
  }
  return Answer(letter, kBadField);
}

void TRegisterEmulator::OpenDocument(int type, bool withTitle) {
  // No command opens a shift; the first document does.
  FShiftOpen = true;
  FDocumentOpen = true;
  // The number is only provisional: FLastDocNumber moves in CloseDocument, so a cancelled
  // document's number is used again.
  FDocument = TDocument{type, FLastDocNumber + 1, TCurrency()};
  Tape(std::string(kTapeWidth, '='));
  if (!withTitle) TapeColumns(DocumentName(type), "");
}

// A title sends the header lines first (the register prints its own programmed ones), then its
// fields from "10" on; text and item requisites may follow in any document.
void TRegisterEmulator::AddToDocument(const std::vector<TRequisite>& requisites) {
  // Until "10" is met in this request, other codes are header line numbers; after it "00" means
  // date and cashier.
  bool titleFields = false;
  std::string text;
  for (size_t i = 0; i < requisites.size(); ++i) {
    const TRequisite& r = requisites[i];
    if (r.Code == "99") {
      text = Cp866ToUtf8(r.Value);
      // Text right before an item is its name and is left for PrintItem to print.
      bool itemFollows = i + 1 < requisites.size() && requisites[i + 1].Code == "11";
      if (!itemFollows && !text.empty()) Tape(r.Attributes == "0000" ? "<< " + text + " >>" : text);
    } else if (r.Code == "11") {
      PrintItem(text, r, FDocument.Total);
    } else if (r.Code == "10") {
      titleFields = true;
      TapeColumns(DocumentName(FDocument.Type), "№ " + std::to_string(FDocument.Number));
    } else if (!titleFields) {
      // Code "01" gives index 0. "00" wraps to the largest size_t, fails the bound and prints an
      // empty line.
      size_t line = static_cast<size_t>(std::stoi(r.Code)) - 1;
      Tape(line < HeaderLines.size() ? HeaderLines[line] : "");
    } else if (r.Code == "00") {
      TapeColumns(QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm").toStdString(),
                  "Кассир: " + FCashier);
    }
  }
}

void TRegisterEmulator::PrintItem(const std::string& text, const TRequisite& item, TCurrency& sum) {
  // Rounded per line, so the total equals the sum of the printed amounts: 1.5 x 10.33 = 15.495
  // counts as 15.50.
  TCurrency amount = InKopecks(CurrMul(ParseAmount(item.Quantity), ParseAmount(item.Price)));
  if (!text.empty()) Tape(text);
  TapeColumns("  " + item.Quantity + " x " + item.Price + "  отд." + item.Department,
              "=" + Money(amount));
  sum = CurrAdd(sum, amount);
  // Only sales go into the department report; returns and cash-in do not.
  if (FDocument.Type == 0) {
    int department = std::stoi(item.Department);
    FDepartmentSales[department] = CurrAdd(FDepartmentSales[department], amount);
  }
}

int TRegisterEmulator::CloseDocument(const std::vector<TRequisite>& requisites) {
  if (!FDocumentOpen) return kNotNow;
  TapeColumns("ИТОГ", "=" + Money(FDocument.Total));
  for (const TRequisite& r : requisites) {
    if (r.Code == "13") {
      TCurrency paid = ParseAmount(r.Value);
      TapeColumns("НАЛИЧНЫМИ", "=" + Money(paid));
      if (paid > FDocument.Total)
        TapeColumns("СДАЧА", "=" + Money(TCurrency::FromRaw(paid.Raw() - FDocument.Total.Raw())));
    } else if (r.Code == "99" && !Unpadded(r.Value).empty()) {
      Tape(Cp866ToUtf8(r.Value));
    }
  }
  // A reference, so the addition below lands in the member chosen by the document type.
  TCurrency& shiftSum = FDocument.Type == 0 ? FShiftSales : FDocument.Type == 1 ? FShiftReturns : FShiftCashIn;
  shiftSum = CurrAdd(shiftSum, FDocument.Total);
  // The number becomes the last one only here, which the next status answer reports.
  FLastDocNumber = FDocument.Number;
  FLastDocType = FDocument.Type;
  FDocumentOpen = false;
  ++FShiftDocuments;
  Tape("--- документ " + std::to_string(FDocument.Number) + " закрыт ---");
  return kOk;
}

void TRegisterEmulator::CancelDocument() {
  FDocumentOpen = false;
  // The state word needs the type; the last number and the shift sums for the three document types
  // stay as they were.
  FLastDocType = FDocument.Type;
  Tape("--- документ аннулирован ---");
}

TReply TRegisterEmulator::HandleReport(char letter, std::string_view rest) {
  std::string type;
  if (!NextField(rest, type) || type.size() != 1) return Answer(letter, kBadFormat);
  if (type != "0" && type != "1" && type != "3") return Answer(letter, kBadField);
  if (FDocumentOpen) return Answer(letter, kNotNow);
  PrintReport(type[0]);
  return Answer(letter, kOk, true);
}

void TRegisterEmulator::PrintReport(char type) {
  Tape(std::string(kTapeWidth, '='));
  Tape(type == '0' ? "Z-ОТЧЁТ (закрытие смены)" : type == '1' ? "X-ОТЧЁТ" : "ОТЧЁТ ПО ОТДЕЛАМ");
  TapeColumns(QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm").toStdString(),
              "Кассир: " + FCashier);
  if (type == '3') {
    for (const auto& [department, sum] : FDepartmentSales)
      TapeColumns("ОТДЕЛ " + std::to_string(department), "=" + Money(sum));
  } else {
    TapeColumns("ПРОДАЖИ", "=" + Money(FShiftSales));
    TapeColumns("ВОЗВРАТЫ", "=" + Money(FShiftReturns));
    TapeColumns("ВНЕСЕНИЯ", "=" + Money(FShiftCashIn));
    TapeColumns("ДОКУМЕНТОВ", std::to_string(FShiftDocuments));
  }
  // Only "0" goes on to close the shift. The others change nothing and can be repeated.
  if (type != '0') return;
  FShiftOpen = false;
  FShiftSales = FShiftReturns = FShiftCashIn = TCurrency();
  FDepartmentSales.clear();
  // FLastDocNumber is not reset, so numbering runs on into the next shift.
  FShiftDocuments = 0;
  Tape("--- смена закрыта ---");
}

// Raw printer bytes: ESC ! 1 makes the line wide, CR LF (and a 0xFF after it) ends a text line,
// LF CR feeds a line, ESC d 0 cuts.
void TRegisterEmulator::PrintRaw(std::string_view raw) {
  std::string line;
  bool wide = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string_view at = raw.substr(i);
    if (at.starts_with("\x1B!")) {
      // ESC ! with another byte, or at the end of the data, switches wide off.
      wide = at.size() > 2 && at[2] == 0x01;
      // Together with the loop's own step this passes all three bytes.
      i += 2;
    } else if (at.starts_with("\x1B" "d")) {
      // The literal in the condition is split because d is a hexadecimal digit and would be read
      // into the \x escape.
      Tape("- - - - - - - - отрез - - - - - - - - -");
      i += 2;
    } else if (at.starts_with("\r\n")) {
      std::string text = Cp866ToUtf8(line);
      Tape(wide ? "<< " + text + " >>" : text);
      line.clear();
      wide = false;
      i += at.size() > 2 && at[2] == '\xFF' ? 2 : 1;
    } else if (at.starts_with("\n\r")) {
      Tape("");
      i += 1;
    } else {
      line += raw[i];
    }
  }
  // Text with no line end behind it is still printed.
  if (!line.empty()) Tape(Cp866ToUtf8(line));
}

// STX, letter, NUL, state word, NUL, result, NUL, printer status, NUL, a reserved "00", NUL, and
// for the status query the number of the last closed document, NUL; the checksum, ETX.
TReply TRegisterEmulator::Answer(char letter, int result, bool printing) const {
  std::string inner(1, letter);
  inner += NUL + Hex(StateWord(), 4) + NUL + Hex(result, 4) + NUL + Hex(kPrinterHealthy, 2) + NUL;
  inner += std::string("00") + NUL;
  if (letter == 'J') inner += std::to_string(FLastDocNumber) + NUL;
  // The checksum covers the inner part without STX. A refused request is not marked as printing,
  // whatever the caller passed.
  return TReply{STX + inner + Checksum(inner) + ETX, printing && result == kOk};
}

void TRegisterEmulator::Tape(const std::string& line) {
  if (OnTape) OnTape(line);
}

void TRegisterEmulator::TapeColumns(const std::string& left, const std::string& right) {
  size_t used = Width(left) + Width(right);
  // "ИТОГ" and "=15.50" use 4 + 6 columns and get 30 spaces. When 40 or more are used, one space
  // still separates the sides and the line runs over the tape width.
  Tape(left + std::string(used < kTapeWidth ? kTapeWidth - used : 1, ' ') + right);
}

}  // namespace tillora::sim
