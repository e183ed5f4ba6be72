/*
 * Keeps the entries of an archive in the order they were added, with two maps beside them: one
 * from a name to a position, the other from a stored name to the name it will be written under.
 * Single positions are never removed, only the whole list by Clear, so the numbers in the name map
 * stay good while the list grows. Pointers from GetItem do not, since a later AddItem may move the
 * records.
 */
#include "archiver/engine/writer/compress_header_list.h"

namespace vornix {

void TCompressHeaderObj::Init() {
    Clear();
    Modified = false;
}

bool TCompressHeaderObj::AddItem(const TCompressFileInfo& record, const String& name, Integer rootLength,
                                 const uint8_t* header, Integer headerLength, const String& indexName) {
    try {
        Item item;
        item.record = record;
        item.name = name;
        item.rootLength = rootLength;
        if (header && headerLength > 0) item.header.assign(header, header + headerLength);
        items_.push_back(std::move(item));
        // The item is already in the list, so its position is Count() - 1. With a duplicate name
        // the index keeps the earlier position and this entry is reached by position only.
        IndexName(indexName.empty() ? name : indexName, Count() - 1);
        return true;
    } catch (...) {
        return false;
    }
}

TCompressFileInfo* TCompressHeaderObj::GetItem(Integer pos) {
    if (pos < 0 || pos >= Count()) return nullptr;
    return &items_[size_t(pos)].record;
}

const TCompressFileInfo* TCompressHeaderObj::GetItem(Integer pos) const {
    if (pos < 0 || pos >= Count()) return nullptr;
    return &items_[size_t(pos)].record;
}

Integer TCompressHeaderObj::IndexOf(const String& name) const {
    const auto it = nameIndex_.find(name);
    return it == nameIndex_.end() ? -1 : it->second;
}

void TCompressHeaderObj::IndexName(const String& name, Integer pos, bool replace) {
    auto [it, added] = nameIndex_.emplace(name, pos);
    // An index entry that no longer points anywhere is free for reuse.
    if (!added && (replace || it->second < 0)) it->second = pos;
}

void TCompressHeaderObj::RenameIndexed(const String& oldName, const String& newName) {
    const auto it = nameIndex_.find(oldName);
    if (it == nameIndex_.end()) return;
    const Integer pos = it->second;
    // Marked before IndexName runs, so that renaming a name to itself puts the position back.
    // Renaming "a" at 4 to "b" leaves "a" at -1 and "b" at 4.
    it->second = -1;
    if (pos < 0) return;
    IndexName(newName, pos, true);
    SetName(pos, newName);
}

String TCompressHeaderObj::FinalName(const String& storedName) const {
    const auto it = recordIndex_.find(storedName);
    return it == recordIndex_.end() ? String() : it->second;
}

void TCompressHeaderObj::SetFinalName(const String& storedName, const String& finalName) {
    recordIndex_[storedName] = finalName;
}

void TCompressHeaderObj::Clear() {
    items_.clear();
    items_.shrink_to_fit();
    nameIndex_.clear();
    recordIndex_.clear();
}

}  // namespace vornix
