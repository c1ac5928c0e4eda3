// Mercury, the kind behind the driver "AddIn.MercuryFPrt1C".
#pragma once

#include "device/kinds/automation_kind.h"

namespace tillora {

// Mercury: the automation driver "AddIn.MercuryFPrt1C". Reports through ErrCode and ErrMessage;
// cuts and feeds only on printers of generation 2 and later.
class TMercury final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "AddIn.MercuryFPrt1C";

  using TAutomationKind::TAutomationKind;

  bool FRSetup() override;
  bool ReportResult(const std::string& context) override;
  bool OpenDrawer() override;
  bool Cut() override;
  bool FeedDoc(uint8_t lines) override;

  // A register that is not ready offers to cancel its document; the new one may start either way.
  bool CheckFRState() override;
  void CancelDoc() override;
  bool ContPrint() override;
  bool OpenSession(const std::string& cashierName) override;
  // Opens the fiscal document and adds the header requisites: eight lines (FDocLineNo 8).
  bool MercuryTitle(const std::string& text, uint8_t docType) override;
  // Into the open fiscal document, else as non-fiscal text; padded to the line width.
  bool PrintString(const std::string& text) override;
  bool PrintWideString(const std::string& text) override;
  // A name line and an item line each; the receipt type was fixed when the document opened.
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
            int32_t taxGroup) override;
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup) override;
  // Total, payment, closing, drawer; the fiscal document ends in any case once the closing ran.
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                  int32_t taxGroup) override;
  // A whole cash-in document; when it cannot be closed or numbered the operator decides.
  bool CashIncome(const std::string& text, TCurrency amount) override;
  // Reopens the day after every report, X or Z.
  bool Report(bool clearing) override;
  // False also after a clean report, as for the kinds without one.
  bool DepartmentReport() override;

 private:
  // FeedAndCut(1, cut) on a printer that has it; the pause follows in any case.
  void FeedAndCut(bool cut);
  void OpenDay();
  // Ends the open fiscal document without printing it; true when the register did.
  bool CancelFiscalDoc();
  // The cash-in's closing, and the operator's decision when it failed or brought no number.
  bool CloseCashIn(TCurrency amount);
  // A call that adds a line to the fiscal document: the next one goes on the line after.
  void CallOnNewLine(const std::string& method, std::vector<TArg> args);
  // FDocLineNo for the driver to read and move.
  TArg Line() { return TArg::ByRef(F.FDocLineNo); }
  // A text line of the given width; font 0 normal, 8 wide; indent of the non-fiscal wide line.
  bool PrintText(std::string text, uint8_t width, int32_t font, int indent, const std::string& tag);
  // The item's name and the item; taxByte is the ninth argument of AddItem.
  bool ItemLine(std::string text, TCurrency quantity, TCurrency price, TArg taxByte, const std::string& tag);
};

}  // namespace tillora
