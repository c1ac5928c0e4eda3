#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tillora::point {

// One document line of a receipt file, as the protocol's fields want it. Texts are code page 1251.
struct TReceiptLine {
  int Command = 0;
  std::string Text;
  std::string Quantity = "0";  // decimal, "." separator
  std::string Price = "0";
  int Department = 0;
  int TaxGroup = 0;
  int PayType = 0;
  int Wide = 0;
};

struct TReceipt {
  int Point = 0;
  std::string DocId;  // five characters; empty: the sender makes one
  std::vector<TReceiptLine> Lines;
};

class EReceiptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the receipt file format (UTF-8 text, one document line per line):
//
//   point 1
//   id 00042
//   text | Добро пожаловать
//   wide | ЧЕК
//   sale | Молоко 3,2% | 1.5 | 25.50 | dept 1 | tax 1
//   return | Хлеб | 1 | 30.00
//   close | Наличные | pay 0 | tax 1
//   cut
//   drawer
//   phone | +79001234567
//   email | buyer@example.com
//
// Blank lines and lines starting with '#' are skipped. A mistake names its line number.
TReceipt ParseReceipt(const std::string& utf8Text);

// The nine fields of a batch line: quantity in thousandths, price in hundredths.
std::vector<std::string> BatchFields(int point, const TReceiptLine& line);
// The ten fields of a command frame (the checksum is added by the frame builder).
std::vector<std::string> CommandFields(int point, int lineId, const TReceiptLine& line);
std::vector<std::string> ControlFields(int point, int lineId, int command);

}  // namespace tillora::point
