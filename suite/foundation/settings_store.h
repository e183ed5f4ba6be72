#pragma once
// The typed settings store shared by the programs of the suite
// ("CorvelSoftDatIni.Dat": 784-byte records, one per setting, addressed by
// module, section and name) and the grid-layout records beside it
// ("CorvelCamposGrid.dat": 76-byte records, one per grid column).
//
// In memory every text is plain Windows-1252, as in the records; callers
// pass and get UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/le.h"
#include "rtl/variant.h"

namespace suite {

class TSettingRecord : public rtl::TRecordBytes<784> {
public:
    static constexpr size_t kKey = 0, kRecordNo = 12, kModule = 16, kSection = 21, kName = 52, kChangedOn = 104,
                            kUseCount = 112, kDescription = 116, kValueType = 217, kStrValue = 219, kIntValue = 472,
                            kFloatValue = 480, kBoolValue = 488, kDateValue = 489;
    static constexpr size_t kKeyCap = 10, kModuleCap = 4, kSectionCap = 30, kNameCap = 50, kDescriptionCap = 100,
                            kValueTypeCap = 1, kStrValueCap = 250, kDateValueCap = 10;

    std::string Key() const;
    std::string Module() const;
    std::string Section() const;
    std::string Name() const;
    std::string Description() const;
    std::string ValueType() const;
    std::string StrValue() const;
    std::string DateValue() const;
    int32_t RecordNo() const { return int32_t(U32(kRecordNo)); }
    int32_t UseCount() const { return int32_t(U32(kUseCount)); }
    int32_t IntValue() const { return int32_t(U32(kIntValue)); }
    double FloatValue() const;
    bool BoolValue() const { return U8(kBoolValue) != 0; }
    rtl::TDateTime ChangedOn() const;
    // The raw bytes of a text field (Windows-1252).
    std::string Bytes(size_t offset, size_t capacity) const;
    void SetBytes(size_t offset, size_t capacity, std::string_view bytes);
};

class TGridColumnRecord : public rtl::TRecordBytes<76> {
public:
    static constexpr size_t kGridName = 0, kPosition = 32, kWidth = 36, kFieldName = 40, kModule = 71;
    static constexpr size_t kGridNameCap = 30, kFieldNameCap = 30, kModuleCap = 4;

    std::string GridName() const;
    std::string FieldName() const;
    std::string Module() const;
    int32_t Position() const { return int32_t(U32(kPosition)); }
    int32_t Width() const { return int32_t(U32(kWidth)); }
};

// The store: slots numbered from 1. Settings end at the first slot without a
// module; grid slots freed by a layout load stay, empty, until the next load.
// Both grow as needed; a bigger file loads whole.
class TSettingsStore {
public:
    std::vector<TSettingRecord> Settings;
    std::vector<TGridColumnRecord> GridLayouts;

    int SettingRecordCount() const { return int(Settings.size()); }
    int GridLayoutRecordCount() const { return int(GridLayouts.size()); }

    // The slot of a setting (module, section and name in any letter case),
    // 0 when absent.
    int FindSetting(std::string_view module, std::string_view section, std::string_view name) const;
    // Defines or replaces one setting. Type letters "B", "D", "F", "I", "S";
    // any other letter stores the record without a value. EConvertError when
    // the value does not convert to the type, and nothing is stored.
    void WriteSetting(std::string_view module, std::string_view section, std::string_view name,
                      const rtl::Variant& value, std::string_view description, std::string_view type);
    // The stored value (counting one more use), or `def` when the setting is
    // absent. A "D" setting reads as its text.
    rtl::Variant ReadSetting(std::string_view module, std::string_view section, std::string_view name,
                             const rtl::Variant& def);

    // Whole files. Loading unscrambles the texts under each record's own
    // key and numbers the records; a trailing partial record is ignored, and
    // settings stop at the first record without a module, as every walk does.
    void LoadSettingsBytes(std::string_view bytes);
    void LoadGridBytes(std::string_view bytes);
    // What the files get: settings scrambled under their keys (a damaged key
    // is replaced by a new one), grid slots in use with their slot numbers.
    std::string SettingsBytes() const;
    std::string GridBytes();

    void Clear() {
        Settings.clear();
        GridLayouts.clear();
    }
};

// The process-wide store of the program.
TSettingsStore& SettingsStore();

// One column of a grid: the field it shows and its width in pixels.
struct GridColumn {
    std::string FieldName;  // UTF-8
    int32_t Width = 0;
    bool operator==(const GridColumn&) const = default;
};

// Mode "L" of a grid's layout: the stored columns of the grid (key in any
// letter case, module exact) in the order of their first record, a field
// stored twice taking the width of its last record; the records read are
// freed. Empty when nothing is stored: the grid keeps its designed columns.
std::vector<GridColumn> LoadGridLayout(TSettingsStore& store, std::string_view gridKey, std::string_view module);
// Mode "G": appends one record per column, widths capped at the grid's
// width less 60 (30 for a grid narrower than 81 pixels).
void StoreGridLayout(TSettingsStore& store, std::string_view gridKey, std::string_view module,
                     const std::vector<GridColumn>& columns, int gridWidth);

}  // namespace suite
