#pragma once
// The lines an operation writes into its log, the same for every caller.
#include <string>

namespace vornix {

// Log lines pad the file name with dots to this many characters.
inline constexpr int kLogNameWidth = 50;

// text + " " + name (its control characters escaped) + dots up to `width`
// characters (none for a longer name) + result.
std::string OperationLogLine(const std::string& text, const std::string& rawName, const std::string& result,
                             int width = kLogNameWidth);

// The line of a numbered engine error (codes without a text give "").
std::string EngineErrorText(const std::string& ExtendedMsg, int ECode);

}  // namespace vornix
