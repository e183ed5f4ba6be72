// Arbitrary bytes as the settings file: loading, reading, writing and saving
// must cope, and a saved store must load back to the same settings once it
// has been through one round.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtl/exceptions.h"
#include "suite/foundation/settings_store.h"

namespace {

std::string PlainView(const suite::TSettingsStore& st) {
    // Field by field: bytes past a text's length are not significant.
    using S = suite::TSettingRecord;
    std::string out;
    for (const auto& r : st.Settings) {
        for (std::string t : {r.Module(), r.Section(), r.Name(), r.Description(), r.ValueType(), r.StrValue(),
                              r.DateValue()})
            out += t + '\x01';
        for (size_t off : {S::kRecordNo, S::kUseCount, S::kIntValue}) out += std::to_string(r.U32(off)) + ',';
        for (size_t off : {S::kChangedOn, S::kFloatValue}) out += std::to_string(r.U64(off)) + ',';
        out += std::to_string(r.U8(S::kBoolValue)) + '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    suite::TSettingsStore st;
    st.LoadSettingsBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size_t(st.SettingRecordCount()) > size / suite::TSettingRecord::Size) std::abort();
    if (!st.Settings.empty()) {
        const auto& r = st.Settings.front();
        const std::string m = r.Module(), s = r.Section(), n = r.Name();
        if (st.FindSetting(m, s, n) == 0) std::abort();
        const rtl::Variant v = st.ReadSetting(m, s, n, rtl::Variant());
        try {
            st.WriteSetting(m, s, n, v, r.Description(), r.ValueType());
        } catch (const rtl::EConvertError&) {
        }
    }
    st.WriteSetting("FUZZ", "Section", "Name", "value", "", "S");
    suite::TSettingsStore once, twice;
    once.LoadSettingsBytes(st.SettingsBytes());
    twice.LoadSettingsBytes(once.SettingsBytes());
    if (PlainView(once) != PlainView(twice)) std::abort();
    if (twice.ReadSetting("fuzz", "SECTION", "name", "").AsString() != "value") std::abort();
    return 0;
}
