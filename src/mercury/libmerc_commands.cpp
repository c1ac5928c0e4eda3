// TocMercury's commands: the request of each and the fields of its answer.
#include "common/codepage.h"
#include "common/number_format.h"
#include "common/platform.h"
#include "mercury/libmerc.h"
#include "mercury/mercury_frame.h"

namespace tillora {

using namespace mercury;

namespace {

// The register prints at most 40 characters a line.
constexpr size_t kTextLimit = 40;

std::string RegisterText(std::string_view text) { return Cp1251ToCp866(text.substr(0, kTextLimit)); }

std::string Row(unsigned row) { return Digits(row, 3); }

// A text requisite: attributes "1000", the value padded with spaces.
std::string TextRequisite(std::string_view code, std::string_view column, unsigned row,
                          std::string_view text) {
  return Requisite(code, "1000", column, Row(row), SpacePadded(text));
}

// The requisites of the document title: header lines, the register's own fields, the title text.
std::string TitleRequisites(unsigned lines, std::string_view text) {
  struct TField {
    const char* code;
    const char* column;
    unsigned rowAfterHeader;
  };
  static constexpr TField kFields[] = {
      {"10", "00", 0}, {"05", "24", 0}, {"00", "00", 1},
      {"07", "11", 1}, {"08", "20", 1}, {"06", "00", 2},
  };
  std::string requisites;
  for (unsigned i = 0; i < lines; ++i) requisites += TextRequisite(Digits(i + 1, 2), "00", i, "");
  for (const TField& field : kFields)
    requisites += TextRequisite(field.code, field.column, lines + field.rowAfterHeader, "");
  requisites += TextRequisite("99", "00", lines + 3, text);
  return requisites;
}

}  // namespace

void TocMercury::SetOperatorName(std::string_view text) { OperatorName = RegisterText(text); }

void TocMercury::SetText(std::string_view text) { Text = RegisterText(text); }

void TocMercury::BuildRequest(std::string_view body) {
  RequestBcc = FrameBcc(CalcBcc(body));
  Request = std::string(1, STX).append(body).append(RequestBcc).append(1, ETX);
}

void TocMercury::SendCommand(std::string_view body) {
  BuildRequest(body);
  RunExchange();
}

std::string TocMercury::CommandHead(char letter) const {
  return std::string(1, letter).append(Password).append(1, NUL);
}

void TocMercury::SendDocument(std::string_view flags, unsigned count, std::string_view requisites) {
  std::string body = CommandHead('S');
  body.append(std::to_string(DocType)).append(1, NUL);
  body.append(flags).append(1, NUL);
  body.append(Digits(count, 3)).append(1, NUL);
  body.append(requisites);
  SendCommand(body);
}

void TocMercury::RegisterCashier() {
  TBusyScope busy(*this);
  std::string body = CommandHead('1');
  body.append(Digits(OperatorNumber, 2)).append(1, NUL);
  body.append(OperatorName).append(1, NUL);
  SendCommand(body);
}

void TocMercury::QueryState() { SendCommand(CommandHead('J')); }

void TocMercury::GetState() {
  TBusyScope busy(*this);
  QueryState();
}

// Cancels only what the register reports open; after a failed query the last good state counts.
void TocMercury::CancelDocument() {
  TBusyScope busy(*this);
  QueryState();
  if (!DocumentOpen) return;
  SendDocument("08", 0, "");
}

void TocMercury::PrintTitle() {
  TBusyScope busy(*this);
  SendDocument("00", TitleLines + 7u, TitleRequisites(TitleLines, Text));
  Pause(100);
}

// The item operations also set the program-wide decimal separator, as the register's
// documents have always done for the rest of the program.
void TocMercury::AddItem(uint8_t docType, std::string_view department) {
  DocType = docType;
  SetDecimalSeparator('.');
  std::string requisites = TextRequisite("99", "00", 0, Text);
  requisites += ItemRequisite(department, QuantityText(Quantity), AmountText(Price));
  SendDocument("00", 2, requisites);
}

void TocMercury::SaleItem() {
  TBusyScope busy(*this);
  AddItem(0, std::to_string(Department));
}

void TocMercury::ReturnItem() {
  TBusyScope busy(*this);
  AddItem(1, "1");
}

void TocMercury::CashInItem() {
  TBusyScope busy(*this);
  AddItem(2, "1");
}

void TocMercury::CloseDocument() {
  TBusyScope busy(*this);
  std::string requisites = Requisite("12", "1000", "00", Row(0), NulPadded(""));
  if (DocType != 0) return SendDocument("04", 1, requisites);
  // The register reads amounts with "." whatever the program-wide separator is.
  requisites += Requisite("13", "1000", "00", Row(1), NulPadded(AmountText(Payment)));
  requisites += Requisite("14", "1000", "00", Row(2), NulPadded(""));
  requisites += TextRequisite("99", "00", 3, Text);
  SendDocument("04", 4, requisites);
}

void TocMercury::PrintDocumentLine(bool wide) {
  TBusyScope busy(*this);
  SendDocument("00", 1, Requisite("99", wide ? "0000" : "1000", "00", Row(0), SpacePadded(Text)));
}

void TocMercury::PrintReport(char type) {
  SetDecimalSeparator('.');
  std::string body = CommandHead('_');
  body.append(1, type).append(1, NUL);
  SendCommand(body);
}

void TocMercury::PrintZReport() {
  TBusyScope busy(*this);
  PrintReport('0');
}

void TocMercury::PrintXReport() {
  TBusyScope busy(*this);
  PrintReport('1');
}

void TocMercury::PrintDepartmentReport() {
  TBusyScope busy(*this);
  PrintReport('3');
}

void TocMercury::OpenCashDrawer() {
  TBusyScope busy(*this);
  std::string body = CommandHead('8');
  for (const char* field : {"0", "05", "02", "02"}) body.append(field).append(1, NUL);
  SendCommand(body);
}

// Command "6" opens the printer to raw bytes until ESC ESC; the register answers both ends. The
// raw bytes go out even when the opening answer was a failure: only the closing answer counts.
void TocMercury::PassThrough(const std::vector<std::string>& groups) {
  SendCommand(CommandHead('6'));
  Request.clear();
  for (const std::string& group : groups)
    if (!group.empty()) FPort->Write(group);
  FPort->Write(std::string(2, ESC));
  RunExchange();
}

void TocMercury::PrintDirectLine(bool wide) {
  TBusyScope busy(*this);
  std::vector<std::string> groups;
  if (wide) groups.push_back({ESC, '!', 0x01});
  groups.push_back(Text);
  groups.push_back({0x0D, 0x0A, static_cast<char>(0xFF)});
  PassThrough(groups);
}

void TocMercury::FeedPaper() {
  TBusyScope busy(*this);
  PassThrough(std::vector<std::string>(FeedLines, std::string{0x0A, 0x0D}));
}

void TocMercury::CutPaper() {
  TBusyScope busy(*this);
  PassThrough(std::vector<std::string>(FeedLines, std::string{ESC, 'd', '0'}));
}

}  // namespace tillora
