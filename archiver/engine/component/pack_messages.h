#pragma once
// Engine texts shown to the user in the chosen language. Errors are reported
// and raised under their English numbers (25101..26899); the Portuguese text
// of each stands 10000 lower. A component that shows a text itself passes the
// number minus 20000, and the language base chosen in the workbench is added.
#include "rtl/types.h"

namespace vornix {

// The language base: the integer in the string value "Language" of the
// current user's key "Software\Vornix\Idioma"; 10000 (Portuguese) when the
// key or value is missing or not a number.
rtl::Integer PackLanguageBase();

// The engine text numbered code + the language base ("" when there is none).
rtl::String LoadPackMessage(rtl::Integer code);

}  // namespace vornix
