// Felix02's branch of every adapter operation.
#include "device/kinds/felix02.h"

#include "device/kinds/shared_steps.h"

namespace tillora {

// Carries out each operation by filling driver properties, calling a driver method and, for most
// operations, reading the result code. The property values must be in place before the call that
// uses them. Items and reports also select the register's mode first, and a receipt is closed in
// stages, each of which must succeed before the next.
bool TFelix02::FRSetup() {
  SetLineWidths(20, 10);
  return ReportAfterPause(kFRSetupTag, [&] {
    Put("TextWrap", 1);
    Put("Password", Setting("Password", std::to_string(kTwoDigitPassword)));
    Put("DeviceEnabled", true);
  });
}

bool TFelix02::OpenDrawer() {
  // The driver's result is not read here, so a refused pulse still answers true.
  PauseAfter(kCommandPause, [&] { Call("OpenDrawer"); });
  return true;
}

void TFelix02::CancelDoc() {
  ReportAfterPause(":: CancelDoc ::", [&] { Call("CancelCheck"); });
}

bool TFelix02::ContPrint() {
  Always([&] { Call("ResetMode"); },
         [] {
           Pause(kCommandPause);
           ShowPrintContinued();
         });
  return true;
}

bool TFelix02::PrintString(const std::string& text) {
  return PrintThrough("Caption", "PrintString", text, ":: PrintString ::");
}

bool TFelix02::PrintWideString(const std::string& text) {
  return PrintThrough("Caption", "PrintString", text, ":: PrintWideString ::");
}

// An item the register rejects ends the document: going on would close a receipt that lacks the
// item the customer pays for.
bool TFelix02::ItemLine(const char* method, const std::string& text, TCurrency quantity, TCurrency price,
                        const std::string& tag) {
  // A line without an item counts as done, and nothing reaches the driver.
  if (NoItem(quantity)) return true;
  return ReportAfterPause(tag, [&] {
    // Set for every item, because a report leaves Mode at 2 or 3.
    Put("Mode", 1);
    Call("SetMode");
    Put("Name", text);
    Put("Quantity", quantity);
    Put("Price", price);
    Put("Department", 1);
    Call(method);
  });
}

bool TFelix02::Sale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  return ItemLine("Registration", text, quantity, price, ":: Sale ::");
}

bool TFelix02::ReturnSale(const std::string& text, int32_t, TCurrency quantity, TCurrency price, int32_t) {
  return ItemLine("Return", text, quantity, price, ":: ReturnSale ::");
}

bool TFelix02::CloseCheck(const std::string&, int32_t, TCurrency payment, TCurrency, int32_t) {
  constexpr int kClosingPause = 200;
  // The number is read even when GetStatus raises, and before Delivery; the later status query
  // does not refresh FLastDocNumber.
  Always([&] { Call("GetStatus"); },
         [&] {
           F.FLastDocNumber = Get("CheckNumber").AsInteger();
           Pause(kClosingPause);
         });
  // A failed status ends the closing here, before any payment is sent.
  if (!ReportResult(":: GetState inside :: CloseCheck ::::")) return false;
  PauseAfter(kClosingPause, [&] {
    Put("Caption", "");
    Put("TypeClose", 0);
    Put("Summ", payment);
    Call("Delivery");
  });
  if (!ReportResult(":: Delivery inside :: CloseCheck :: ::")) return false;
  Call("GetStatus");
  // The receipt is paid and closed; what the status query found is only shown.
  ReportResult(":: CloseCheck ::");
  return true;
}

bool TFelix02::Report(bool clearing) {
  return ShiftReport(
      clearing,
      [&] {
        // The two numbers run opposite ways: a Z report takes Mode 3 with ReportType 1, an X
        // report Mode 2 with ReportType 2.
        Put("Mode", clearing ? 3 : 2);
        Call("SetMode");
        Put("ReportType", clearing ? 1 : 2);
        Call("Report");
      },
      [] {});
}

}  // namespace tillora
