#pragma once

#include <string>

namespace tillora {

// Texts and operator steps that several device kinds share.

// The cashier every kind but Shtrih registers, whatever name the operator typed.
std::string DefaultCashier();
// The second line of every cash-in document.
std::string TransferLine();
// count spaces; none when count is not positive, so that an overlong value simply fills its line.
std::string Spaces(int count);

// Before a new document, when the register reports an unfinished one or a fault described by
// state: true when the operator agrees to cancel it.
bool AskToCancelPreviousDocument(const std::string& state);
// After the operator's continue command.
void ShowPrintContinued();
// A panel command that the kind does not have.
void ShowNotForKind();

}  // namespace tillora
