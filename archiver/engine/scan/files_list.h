#pragma once
// The items a file scan found and the list that keeps them in the order the
// scanner's user asked for.
#include <memory>
#include <vector>

#include "archiver/engine/component/arc_types.h"
#include "rtl/types.h"

namespace vornix {

using rtl::Cardinal;
using rtl::Int64;
using rtl::Integer;
using rtl::String;

// One scanned item.
struct TFileObject {
    String FileName;         // empty for a folder
    String Path;             // its folder with a trailing '/'; a folder item's own path
    Cardinal SizeLow = 0;
    Cardinal SizeHigh = 0;
    Cardinal Attributes = 0; // DOS attribute bits
    Cardinal DosDateTime = 0;  // local DOS date (high word) and time (low word)

    Int64 Size() const { return Int64((uint64_t(SizeHigh) << 32) | SizeLow); }
    void SetSize(uint64_t size) {
        SizeLow = Cardinal(size);
        SizeHigh = Cardinal(size >> 32);
    }
};

// Owns its items. Unsorted it keeps the order they came in; sorted, each new
// item goes where a binary search puts it (before the first item not less
// than it), and changing the order re-sorts everything.
class TFilesList {
public:
    TFilesList() = default;
    TFilesList(const TFilesList&) = delete;
    TFilesList& operator=(const TFilesList&) = delete;

    Integer Count() const { return Integer(items_.size()); }
    TFileObject& Items(Integer i) { return *items_.at(size_t(i)); }
    const TFileObject& Items(Integer i) const { return *items_.at(size_t(i)); }

    // Takes the object; returns the index it landed at.
    Integer Add(std::unique_ptr<TFileObject> item);
    void Delete(Integer i);
    // Frees every item and the room they took.
    void Clear();

    TkqvSortOptions SortKind() const { return sortKind_; }
    void SetSortKind(TkqvSortOptions kind);
    bool CaseSensitive() const { return caseSensitive_; }
    // Re-sorts when the list is sorted, since the order may change.
    void SetCaseSensitive(bool value);

    // <0, 0, >0 as a sorts before, with or after b in the present order.
    int Compare(const TFileObject& a, const TFileObject& b) const;

private:
    void Resort();
    int CompareNames(const String& a, const String& b) const;

    std::vector<std::unique_ptr<TFileObject>> items_;
    TkqvSortOptions sortKind_ = TkqvSortOptions::soUnsort;
    bool caseSensitive_ = false;
};

}  // namespace vornix
