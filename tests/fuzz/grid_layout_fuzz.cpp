// Arbitrary bytes as the grid-layout file: a layout loaded from it, stored
// and loaded again gives the same columns with their widths capped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "suite/foundation/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    suite::TSettingsStore st;
    st.LoadGridBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (st.GridLayouts.empty()) return 0;
    const std::string key = st.GridLayouts.front().GridName(), module = st.GridLayouts.front().Module();
    const std::vector<suite::GridColumn> columns = suite::LoadGridLayout(st, key, module);
    if (!suite::LoadGridLayout(st, key, module).empty()) std::abort();  // the first load freed them
    suite::StoreGridLayout(st, key, module, columns, 500);
    suite::TSettingsStore again;
    again.LoadGridBytes(st.GridBytes());
    std::vector<suite::GridColumn> expected = columns;
    for (auto& c : expected)
        if (c.Width > 440) c.Width = 440;
    const auto back = suite::LoadGridLayout(again, key, module);
    if (back != expected) std::abort();
    return 0;
}
