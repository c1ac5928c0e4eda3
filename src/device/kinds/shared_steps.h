// Texts and operator steps that several device kinds share.
#pragma once

#include <string>

#include "common/currency.h"

namespace tillora {

// Texts and operator steps that several device kinds share.

// The operations whose start and end errors.log marks with a line of their own.
enum class TTraced { OpenSession, CashIncome, Report, WaitForPrinting };
// "OpenSession+", "CashIncome+", "Report+", "waitforprinting+".
void TraceEntry(TTraced operation);
// "OpenSession-", "Report-", "waitforprinting-"; a cash-in ends with "CashIncome+" (see the .cpp).
void TraceExit(TTraced operation);

// The cashier every kind but Shtrih registers, whatever name the operator typed.
std::string DefaultCashier();
// The second line of every cash-in document.
std::string TransferLine();
// count spaces; none when count is not positive, so that an overlong value simply fills its line.
std::string Spaces(int count);
// A sale or return line without a positive quantity is passed over: nothing is sent, nothing
// reported, and the document goes on.
bool NoItem(TCurrency quantity);

// Before a new document, when the register reports an unfinished one or a fault described by
// state: true when the operator agrees to cancel it.
bool AskToCancelPreviousDocument(const std::string& state);
// The caption of the register's warning boxes.
std::string WarningCaption();
// An OK/Cancel warning box under that caption: true on OK.
bool AskOkCancel(const std::string& text);
// After the operator's continue command.
void ShowPrintContinued();
// A panel command that the kind does not have.
void ShowNotForKind();

}  // namespace tillora
