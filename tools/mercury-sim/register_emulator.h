#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/currency.h"

namespace tillora::sim {

// One requisite of a fiscal document command, its value without the padding.
struct TRequisite {
  std::string Code, Attributes, Column, Row, Value;
  std::string Department, Quantity, Price;  // the item requisite (code 11) only
};

// One answer of the register; printing ones are preceded by acknowledge bytes while the
// paper moves.
struct TReply {
  std::string Bytes;
  bool Printing = false;
};

// A healthy Mercury register as the driver sees it: it reads request frames and the raw bytes of
// a printer pass-through, answers them, and prints a paper tape (UTF-8 lines) as it goes.
class TRegisterEmulator {
 public:
  static constexpr size_t kTapeWidth = 40;

  explicit TRegisterEmulator(std::string password = "7351");

  // Takes bytes from the line; returns the answers they complete, in order.
  std::vector<TReply> Feed(std::string_view bytes);

  std::function<void(const std::string& line)> OnTape;
  // Asked with the command letter of each complete request (a frame, or "6" for the end of a
  // printer pass-through); false: the register ignores it, does nothing and answers nothing.
  std::function<bool(char letter)> Hears;
  std::vector<std::string> HeaderLines = {"ТЕСТОВЫЙ МАГАЗИН", "ул. Примерная, 1", "ИНН 0000000000",
                                          "Спасибо за покупку!"};

  int StateWord() const;
  int LastDocNumber() const { return FLastDocNumber; }
  bool DocumentOpen() const { return FDocumentOpen; }

 private:
  struct TDocument {
    int Type = 0;
    int Number = 0;
    TCurrency Total;
  };

  bool Heard(char letter) const;
  TReply Handle(const std::string& body);
  TReply HandleDocument(char letter, std::string_view fields);
  TReply HandleReport(char letter, std::string_view fields);
  void AddToDocument(const std::vector<TRequisite>& requisites);
  int CloseDocument(const std::vector<TRequisite>& requisites);
  void CancelDocument();
  void OpenDocument(int type, bool withTitle);
  void PrintItem(const std::string& text, const TRequisite& item, TCurrency& sum);
  void PrintRaw(std::string_view raw);
  void PrintReport(char type);

  TReply Answer(char letter, int result, bool printing = false) const;
  void Tape(const std::string& line);
  void TapeColumns(const std::string& left, const std::string& right);

  std::string FPassword;
  std::string FLine;  // bytes received and not yet taken
  bool FPassThrough = false;
  bool FShiftOpen = false;
  bool FDocumentOpen = false;
  TDocument FDocument;
  int FLastDocType = 0;
  int FLastDocNumber = 0;
  std::string FCashier = "Кассир1";
  TCurrency FShiftSales, FShiftReturns, FShiftCashIn;
  std::map<int, TCurrency> FDepartmentSales;
  int FShiftDocuments = 0;
};

// The sum of the body's bytes modulo 256 as two uppercase hexadecimal digits.
std::string Checksum(std::string_view body);
// Code page 866 text of the register as UTF-8.
std::string Cp866ToUtf8(std::string_view text);

}  // namespace tillora::sim
