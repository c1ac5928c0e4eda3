// The members, result properties and ProgIDs of the five vendors' drivers.
#include "device/automation/register_profiles.h"

#include <initializer_list>

namespace tillora {
namespace {

using TMembers = std::vector<std::string>;

// Several drivers share groups of members; each profile is the union of its groups.
TMembers Join(std::initializer_list<const TMembers*> groups) {
  // Keeps the order of the groups and does not remove repeated names; the emulator only asks
  // whether a name is present, so a repeat changes nothing.
  TMembers all;
  for (const TMembers* group : groups) all.insert(all.end(), group->begin(), group->end());
  return all;
}

// Part of all four profiles built with Join. It must hold the ResultCode and ResultCodeDescription
// those profiles name as result properties, or the emulator would refuse to read them.
const TMembers kReportingFour = {"ResultCode", "ResultCodeDescription", "PrintString"};
// Shared by AddIn.DrvFR, mstar.DrvMStar and AddIn.S500Drv: a name added here is accepted by all
// three.
const TMembers kSerialThree = {"ComNumber",      "BaudRate",     "Connect",
                               "StringQuantity", "FeedDocument", "StringForPrinting"};
// Shared by AddIn.DrvFR, mstar.DrvMStar and AddIn.FprnM45.
const TMembers kCashierThree = {"Password", "CancelCheck", "OpenDrawer", "Department", "Quantity", "Price"};
// Shared by AddIn.DrvFR and mstar.DrvMStar. CloseCheck and OpenDocumentNumber work together in the
// emulator: the call advances the number that the property reads.
const TMembers kFiscalTwo = {"GetECRStatus", "OpenSession", "Sale",     "ReturnSale",
                             "Summ1",        "CloseCheck",  "OpenDocumentNumber",
                             "CashIncome",   "PrintReportWithCleaning", "PrintReportWithoutCleaning"};
// Shared by AddIn.DrvFR and AddIn.S500Drv.
const TMembers kModeTwo = {"Beep", "ECRModeDescription", "PrintWideString"};

// Members of AddIn.DrvFR alone; a member that another driver has too belongs in a shared group.
const TMembers kShtrihOwn = {
    "UseJournalRibbon", "UseSlipDocument", "UseReceiptRibbon", "GetShortECRStatus", "ECRMode",
    "ECRAdvancedMode", "ECRAdvancedModeDescription", "ContinuePrint", "CutCheck", "TableNumber",
    "RowNumber", "FieldNumber", "ValueOfFieldString", "WriteTable", "Tax1", "Tax2", "Tax3", "Tax4",
    "CheckSubTotal", "Summ2", "Summ3", "Summ4", "DiscountOnCheck", "CustomerEmail",
    "FNSendCustomerEmail", "AttrNumber", "WriteAttribute", "PrintDepartmentReport"};
const TMembers kMStarOwn = {"TitleStringsCount", "TimeOut",    "Disconnect",        "OperatorNumber",
                            "OperatorName",      "SubCommand", "PrintDocumentTitle"};
const TMembers kS500NOwn = {"ConnectionType", "ComputerName", "TCPPort", "ServerConnect"};
// Delivery advances the emulator's document number and CheckNumber reads it, as CloseCheck and
// OpenDocumentNumber do elsewhere.
const TMembers kFelix02Own = {"TextWrap", "DeviceEnabled", "GetStatus", "ResetMode",   "Caption",
                              "Mode",     "SetMode",       "Name",      "Registration", "Return",
                              "TypeClose", "Summ",         "Delivery",  "CheckNumber",  "ReportType",
                              "Report"};
// A complete list, not joined with any group, so names such as BaudRate and Password are repeated
// here. ErrCode and ErrMessage must stay in it, being this profile's result properties.
const TMembers kMercuryOwn = {
    "PortNum", "BaudRate", "Password", "Open", "Active", "SetAutocut", "OpenDay", "ErrCode",
    "ErrMessage", "ConnState", "QueryLastDocInfo", "CancelCheck", "CancelFiscalDoc", "ExternalPulse",
    "Generation", "FeedAndCut", "OpenFiscalDoc", "AddHeaderLine", "AddSerialNumber", "AddDocNumber",
    "AddTaxPayerNumber", "AddDateTime", "AddReceiptNumber", "AddOperInfo", "AddCustom", "AddItem",
    "AddTotal", "CurrentOper", "AddPay", "AddChange", "CloseFiscalDoc", "LastDocNumber",
    "PrintNonFiscal", "XReport", "ZReport", "XReportByDep"};

// Built on the first call and never changed, so pointers and references to its entries stay valid;
// the emulated drivers rely on that. The groups are copied, and must therefore be constructed
// before that first call.
const std::vector<TRegisterProfile>& Profiles() {
  static const std::vector<TRegisterProfile> profiles = {
      {"AddIn.DrvFR", "ResultCode", "ResultCodeDescription",
       Join({&kReportingFour, &kSerialThree, &kCashierThree, &kFiscalTwo, &kModeTwo, &kShtrihOwn})},
      {"mstar.DrvMStar", "ResultCode", "ResultCodeDescription",
       Join({&kReportingFour, &kSerialThree, &kCashierThree, &kFiscalTwo, &kMStarOwn})},
      {"AddIn.FprnM45", "ResultCode", "ResultCodeDescription",
       Join({&kReportingFour, &kCashierThree, &kFelix02Own})},
      {"AddIn.MercuryFPrt1C", "ErrCode", "ErrMessage", kMercuryOwn},
      {"AddIn.S500Drv", "ResultCode", "ResultCodeDescription",
       Join({&kReportingFour, &kSerialThree, &kModeTwo, &kS500NOwn})},
  };
  return profiles;
}

}  // namespace

// Lowers only A to Z and leaves other bytes alone, whatever the locale: "ECRMode" becomes
// "ecrmode". The emulator's map keys and fixed names are written in this form.
std::string LowerName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The pointer refers into the static table: the caller does not own it and may keep it. nullptr
// means the ProgID is unknown, which the emulator's factory reports as an error.
const TRegisterProfile* FindRegisterProfile(const std::string& progId) {
  for (const TRegisterProfile& profile : Profiles())
    if (LowerName(profile.ProgId) == LowerName(progId)) return &profile;
  return nullptr;
}

}  // namespace tillora
