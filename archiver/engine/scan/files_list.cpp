/*
 * Keeps the scanned items in arrival order or sorted by the chosen key. Add places each newcomer
 * with Compare, and Resort uses the same Compare after a change of key or case rule, so both must
 * agree on the order.
 */
#include "archiver/engine/scan/files_list.h"

#include <algorithm>

#include "archiver/engine/scan/file_masks.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

namespace vornix {

Integer TFilesList::Add(std::unique_ptr<TFileObject> item) {
    if (sortKind_ == TkqvSortOptions::soUnsort) {
        items_.push_back(std::move(item));
        return Integer(items_.size() - 1);
    }
    // The search relies on the list being in order already, so a sort key changed through Items()
    // needs a re-sort before the next Add. Among equal keys the newcomer goes first: with sizes 5,
    // 7, 7 a new 7 lands at index 1.
    auto at = std::lower_bound(items_.begin(), items_.end(), item,
                               [this](const auto& a, const auto& b) { return Compare(*a, *b) < 0; });
    at = items_.insert(at, std::move(item));
    return Integer(at - items_.begin());
}

void TFilesList::Delete(Integer i) {
    if (i < 0 || size_t(i) >= items_.size()) throw rtl::EListError("List index out of bounds (" + rtl::IntToStr(i) + ")");
    items_.erase(items_.begin() + i);
}

void TFilesList::Clear() {
    items_.clear();
    items_.shrink_to_fit();
}

void TFilesList::SetSortKind(TkqvSortOptions kind) {
    sortKind_ = kind;
    Resort();
}

void TFilesList::SetCaseSensitive(bool value) {
    caseSensitive_ = value;
    Resort();
}

void TFilesList::Resort() {
    // Going back to unsorted leaves the items as the last sort put them; the order of arrival is
    // not restored.
    if (sortKind_ == TkqvSortOptions::soUnsort) return;
    // Items with equal keys may change places here, since std::sort is not stable.
    std::sort(items_.begin(), items_.end(), [this](const auto& a, const auto& b) { return Compare(*a, *b) < 0; });
}

int TFilesList::CompareNames(const String& a, const String& b) const {
    if (caseSensitive_) return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
    const std::u32string fa = FoldName(a), fb = FoldName(b);
    return fa.compare(fb) < 0 ? -1 : fa == fb ? 0 : 1;
}

int TFilesList::Compare(const TFileObject& a, const TFileObject& b) const {
    const auto three = [](auto x, auto y) { return x < y ? -1 : x == y ? 0 : 1; };
    switch (sortKind_) {
        case TkqvSortOptions::soByName:
            return CompareNames(a.FileName, b.FileName);
        case TkqvSortOptions::soByType:
            return CompareNames(rtl::ExtractFileExt(a.FileName), rtl::ExtractFileExt(b.FileName));
        case TkqvSortOptions::soBySize:
            return three(a.Size(), b.Size());
        case TkqvSortOptions::soByTime:
            return three(a.DosDateTime, b.DosDateTime);
        case TkqvSortOptions::soByPath:
            return CompareNames(a.Path, b.Path);
        case TkqvSortOptions::soUnsort:
            break;
    }
    return 0;
}

}  // namespace vornix
