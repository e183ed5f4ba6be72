#pragma once
// The engine's exception and the error numbers the base classes use by name.
// Every engine error is a number that is also the id of its English text.
#include "rtl/exceptions.h"
#include "rtl/types.h"

namespace vornix {

// Raised by RaiseArchiveError; the message is the English text of the error
// number and it carries nothing else.
class E_RAISE : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

namespace errors {
inline constexpr rtl::Integer kWriteError = 25136;        // "Error writing to file"
inline constexpr rtl::Integer kDiskFull = 25160;          // "Disk full"
inline constexpr rtl::Integer kOpenError = 25235;         // "Error opening file"
inline constexpr rtl::Integer kUnsupportedType = 25244;   // "Invalid or unsupported archive type ..."
inline constexpr rtl::Integer kRequiredEvent = 25270;     // "Required event not assigned"
inline constexpr rtl::Integer kUserCanceled = 25443;      // "User canceled"
}  // namespace errors

}  // namespace vornix
