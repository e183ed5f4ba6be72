/*
 * Keeps two parallel vectors, one of fixed 16-byte records and one of optional blobs, in which the
 * same index means the same entry. AddItem keeps them equal in length, and the getters rely on
 * that: they check an index against Count, the number of records, before touching either vector.
 */
#include "archiver/engine/reader/unbase_header_list.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vornix {

bool TUnBaseHeaderObj::AddItem(const void* rec, const void* blob, rtl::Word blobLen) {
    if (!rec) return false;
    try {
        TRecord r;
        std::memcpy(r.bytes, rec, kRecordSize);
        std::vector<uint8_t> b;
        if (blob && blobLen > 0) {
            const auto* p = static_cast<const uint8_t*>(blob);
            b.assign(p, p + blobLen);
        }
        // Room for both first, so a failure leaves the two lists in step;
        // grown geometrically, since an archive may hold a million entries.
        auto roomFor = [](auto& v) {
            // Once both have a spare slot, neither push_back below can reallocate and throw.
            // Capacity goes 16, 32, 64 and so on.
            if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, v.size() * 2));
        };
        roomFor(records_);
        roomFor(blobs_);
        records_.push_back(r);
        blobs_.push_back(std::move(b));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The pointer leads into records_, so an AddItem that grows the vector, or a Clear, leaves it
// dangling.
TUnBaseHeaderObj::TRecord* TUnBaseHeaderObj::GetItem(int index) {
    return index >= 0 && index < Count() ? &records_[size_t(index)] : nullptr;
}

const TUnBaseHeaderObj::TRecord* TUnBaseHeaderObj::GetItem(int index) const {
    return index >= 0 && index < Count() ? &records_[size_t(index)] : nullptr;
}

const uint8_t* TUnBaseHeaderObj::GetBlob(int index) const {
    if (index < 0 || index >= Count() || blobs_[size_t(index)].empty()) return nullptr;
    return blobs_[size_t(index)].data();
}

rtl::Word TUnBaseHeaderObj::GetBlobLength(int index) const {
    if (index < 0 || index >= Count()) return 0;
    return rtl::Word(blobs_[size_t(index)].size());
}

void TUnBaseHeaderObj::Clear() {
    records_.clear();
    records_.shrink_to_fit();
    blobs_.clear();
    blobs_.shrink_to_fit();
}

}  // namespace vornix
