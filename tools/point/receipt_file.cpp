/*
 * Turns a receipt written as bar-separated text into TReceiptLine records, then flattens each
 * record into the string fields of two protocol layouts. ParseReceipt reads the input line by
 * line: "point" and "id" set receipt-wide values, and other lines go through ParseLine, which
 * looks up the kind in a table and checks the fields. The first mistake throws EReceiptError, so a
 * caller gets a whole receipt or none. The field builders validate nothing and rely on the parser
 * having checked the numbers.
 */
#include "tools/point/receipt_file.h"

#include <map>
#include <sstream>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "common/currency.h"

namespace tillora::point {
namespace {

// Stripping "\r" matters for files with Windows line ends, because getline removes only "\n". Text
// that is all blanks gives an empty string.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Empty parts between bars are kept, but nothing is added after a final bar: "text |" gives one
// part, while "text | | pay 1" gives three.
std::vector<std::string> SplitBars(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream stream(line);
  for (std::string part; std::getline(stream, part, '|');) parts.push_back(Trim(part));
  return parts;
}

struct TKind {
  int command;
  int wide;
  bool text;      // takes a text
  bool amounts;   // takes quantity and price
};

// "text" and "wide" share command 1 and differ only in the wide flag. A new kind also belongs in
// the list inside ParseLine's error message.
const std::map<std::string, TKind>& Kinds() {
  static const std::map<std::string, TKind> kinds = {
      {"text", {1, 0, true, false}},    {"wide", {1, 1, true, false}},    {"sale", {2, 0, true, true}},
      {"return", {3, 0, true, true}},   {"close", {4, 0, true, false}},   {"cut", {5, 0, false, false}},
      {"drawer", {6, 0, false, false}}, {"phone", {7, 0, true, false}},   {"email", {8, 0, true, false}},
  };
  return kinds;
}

// [[noreturn]] lets callers such as Number end in a Fail call without returning a value.
[[noreturn]] void Fail(int lineNo, const std::string& what) {
  throw EReceiptError("line " + std::to_string(lineNo) + ": " + what);
}

int Number(int lineNo, const std::string& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    Fail(lineNo, "'" + text + "' is not a whole number");
  }
}

// The conversion is only a check. The original text is returned because CommandFields sends it
// unchanged, while BatchFields scales it later.
std::string Decimal(int lineNo, const std::string& text) {
  try {
    StrToCurr(text, '.');
  } catch (const EConvertError&) {
    Fail(lineNo, "'" + text + "' is not a number (use '.' for decimals)");
  }
  return text;
}

// "dept 1", "tax 1", "pay 2" after the fixed fields.
void ApplyOption(int lineNo, const std::string& option, TReceiptLine& line) {
  size_t space = option.find(' ');
  std::string key = option.substr(0, space);
  std::string value = space == std::string::npos ? std::string() : Trim(option.substr(space + 1));
  if (key == "dept") line.Department = Number(lineNo, value);
  else if (key == "tax") line.TaxGroup = Number(lineNo, value);
  else if (key == "pay") line.PayType = Number(lineNo, value);
  else Fail(lineNo, "unknown option '" + option + "' (dept N, tax N, pay N)");
}

TReceiptLine ParseLine(int lineNo, const std::string& kindName, const std::vector<std::string>& parts) {
  auto kind = Kinds().find(kindName);
  if (kind == Kinds().end())
    Fail(lineNo, "unknown line '" + kindName + "' (text, wide, sale, return, close, cut, drawer, phone, email)");
  TReceiptLine line;
  line.Command = kind->second.command;
  line.Wide = kind->second.wide;
  // Index of the first option. Part 0 is the kind, so options start at 1 for "cut", 2 for "text"
  // and 4 for "sale".
  size_t next = 1;
  if (kind->second.text) {
    if (parts.size() < 2) Fail(lineNo, kindName + " needs a text: " + kindName + " | TEXT");
    line.Text = Utf8ToCp1251(parts[1]);
    next = 2;
  }
  if (kind->second.amounts) {
    if (parts.size() < 4) Fail(lineNo, kindName + " needs: " + kindName + " | TEXT | QUANTITY | PRICE");
    line.Quantity = Decimal(lineNo, parts[2]);
    line.Price = Decimal(lineNo, parts[3]);
    next = 4;
  }
  for (; next < parts.size(); ++next) ApplyOption(lineNo, parts[next], line);
  return line;
}

// With scale 3, "1.5" becomes "1500"; with scale 2, "25.50" becomes "2550".
std::string Scaled(const std::string& decimal, int scale10) {
  return std::to_string(ParseDecimalScaled(decimal, '.', scale10));
}

}  // namespace

TReceipt ParseReceipt(const std::string& utf8Text) {
  TReceipt receipt;
  std::stringstream stream(utf8Text);
  int lineNo = 0;
  for (std::string raw; std::getline(stream, raw);) {
    // Counted before blank lines and comments are skipped, so errors match the line numbers in the
    // file.
    ++lineNo;
    std::string line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> parts = SplitBars(line);
    std::string head = parts[0];
    if (head.starts_with("point ")) {
      receipt.Point = Number(lineNo, Trim(head.substr(6)));
      if (receipt.Point < 0 || receipt.Point > 9) Fail(lineNo, "the point is a digit 0-9");
    } else if (head.starts_with("id ")) {
      receipt.DocId = Trim(head.substr(3));
      if (receipt.DocId.size() != 5) Fail(lineNo, "the document id has five characters");
    } else {
      receipt.Lines.push_back(ParseLine(lineNo, head, parts));
    }
  }
  if (receipt.Lines.empty()) throw EReceiptError("the receipt has no document lines");
  return receipt;
}

std::vector<std::string> BatchFields(int point, const TReceiptLine& line) {
  return {std::to_string(point),          std::to_string(line.Command), std::to_string(line.Department),
          line.Text,                      Scaled(line.Quantity, 3),     Scaled(line.Price, 2),
          std::to_string(line.TaxGroup),  std::to_string(line.PayType), std::to_string(line.Wide)};
}

std::vector<std::string> CommandFields(int point, int lineId, const TReceiptLine& line) {
  return {std::to_string(point),        std::to_string(lineId),        std::to_string(line.Command),
          std::to_string(line.Wide),    std::to_string(line.Department), line.Text,
          line.Quantity,                line.Price,                    std::to_string(line.TaxGroup),
          std::to_string(line.PayType)};
}

// Keeps the ten positions of CommandFields, with the text empty and the unused numbers "0"; a
// change to one order must be made in both.
std::vector<std::string> ControlFields(int point, int lineId, int command) {
  return {std::to_string(point), std::to_string(lineId), std::to_string(command), "0", "0", "", "0", "0", "0", "0"};
}

}  // namespace tillora::point
