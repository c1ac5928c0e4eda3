// Felix02, the kind behind the driver "AddIn.FprnM45".
#pragma once

#include "device/kinds/automation_kind.h"

namespace tillora {

// Felix02: the automation driver "AddIn.FprnM45". No cutter and no paper feed command.
class TFelix02 final : public TAutomationKind {
 public:
  static constexpr const char* kProgId = "AddIn.FprnM45";

  using TAutomationKind::TAutomationKind;

  bool FRSetup() override;
  bool OpenDrawer() override;

  void CancelDoc() override;
  // Resets the register's mode; there is no continue command.
  bool ContPrint() override;
  bool PrintString(const std::string& text) override;
  // The driver has no wide print: the text goes out as a normal line.
  bool PrintWideString(const std::string& text) override;
  // Into department 1, whatever the line says.
  bool Sale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
            int32_t taxGroup) override;
  bool ReturnSale(const std::string& text, int32_t department, TCurrency quantity, TCurrency price,
                  int32_t taxGroup) override;
  // Reads the document number before the payment is made.
  bool CloseCheck(const std::string& text, int32_t payType, TCurrency payment, TCurrency total,
                  int32_t taxGroup) override;
  bool Report(bool clearing) override;

 private:
  bool ItemLine(const char* method, const std::string& text, TCurrency quantity, TCurrency price,
                const std::string& tag);
};

}  // namespace tillora
