// The application-wide exception handler and the sender texts it names.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tillora {

// "<owner>.<owner>.<class> : <name>", owners from the outermost in; a sender that is no named
// component (a point's connection) is named by its class alone.
std::string SenderText(const std::string& className, const std::string& componentName,
                       const std::vector<std::string>& ownersNearestFirst);

// The program-wide handler of an error that nothing else caught: errors.log, then the error box.
void AppException(const std::string& senderText, const std::exception& error);

}  // namespace tillora
