/*
 * Loads user-facing engine texts by shifting the caller's number by a language base that is read
 * from the registry again on every call.
 */
#include "archiver/engine/component/pack_messages.h"

#include "platform/registry.h"
#include "rtl/sysutils.h"
#include "rtl/texts.h"

namespace vornix {

rtl::Integer PackLanguageBase() {
    constexpr rtl::Integer kDefaultBase = 10000;
    platform::Registry reg;
    if (!reg.OpenKey("Software\\Vornix\\Idioma", false)) return kDefaultBase;
    auto text = reg.ReadString("Language");
    if (!text) return kDefaultBase;
    int64_t base;
    if (!rtl::TryStrToInt(*text, base) || base < INT32_MIN || base > INT32_MAX) return kDefaultBase;
    return rtl::Integer(base);
}

// Code 5245 with base 10000 loads text 15245; the 64-bit sum cannot overflow.
rtl::String LoadPackMessage(rtl::Integer code) { return rtl::LoadStr(int32_t(int64_t(code) + PackLanguageBase())); }

}  // namespace vornix
