// The register error's report: the errors.log line and the alert.
#pragma once

#include <string>

namespace tillora {

// A register error: text1 + " :: " + text2 to errors.log, then text1 in the alert dialog.
// Returns false, the result of a report that found an error.
bool ReportError(const std::string& text1, const std::string& text2);
// The alert text of the last register error reported since start-up; empty when none was.
const std::string& LastReportedError();

}  // namespace tillora
