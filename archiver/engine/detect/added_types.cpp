/*
 * Keeps one process-wide list of archive types registered at run time. A type's ordinal is
 * kArcTypeCount plus its position in the list, so each lookup subtracts that base and treats a
 * negative or too large index as not added. AddArcType only appends, which keeps ordinals valid
 * once given out. The functions take the same lock around their access to the list.
 */
#include "archiver/engine/detect/added_types.h"

#include <deque>
#include <mutex>

namespace vornix {

namespace {

struct TAddedType {
    rtl::String name;
    std::vector<rtl::String> methods;
    TArcTypeRecogniser recognise;
};

// Written only while a format registers (before any archive of its type can
// be opened); the lock keeps a reader on another thread from seeing the
// vector while it grows.
struct TAddedTypes {
    std::mutex lock;
    // push_back on a deque leaves existing elements where they are, so a name reference given out
    // by AddedArcTypeName survives later registrations. A vector could move them.
    std::deque<TAddedType> types;
};

TAddedTypes& Added() {
    static TAddedTypes added;
    return added;
}

}  // namespace

bool IsAddedArcType(TArcType t) {
    const int i = int(t) - kArcTypeCount;
    if (i < 0) return false;
    TAddedTypes& a = Added();
    std::lock_guard g(a.lock);
    return size_t(i) < a.types.size();
}

TArcType AddArcType(const rtl::String& displayName, std::vector<rtl::String> methodNames,
                    TArcTypeRecogniser recognise) {
    TAddedTypes& a = Added();
    std::lock_guard g(a.lock);
    const size_t ordinal = size_t(kArcTypeCount) + a.types.size();
    // Checked before the append, so a refused type leaves the list unchanged.
    if (ordinal >= size_t(kArcTypeLimit)) return TArcType::atNA;
    a.types.push_back({displayName, std::move(methodNames), std::move(recognise)});
    return TArcType(ordinal);
}

TArcType RecogniseAddedArcType(const uint8_t* head, size_t size) {
    TAddedTypes& a = Added();
    std::lock_guard g(a.lock);
    // The earliest registered type that claims the bytes wins, and a type without a recogniser is
    // passed over. Recognisers run with the lock held, and std::mutex is not recursive, so they
    // must not call back into these functions.
    for (size_t i = 0; i < a.types.size(); ++i)
        if (a.types[i].recognise && a.types[i].recognise(head, size)) return TArcType(size_t(kArcTypeCount) + i);
    return TArcType::atUnknown;
}

bool HasAddedArcTypes() {
    TAddedTypes& a = Added();
    std::lock_guard g(a.lock);
    return !a.types.empty();
}

const rtl::String& AddedArcTypeName(TArcType type) {
    static const rtl::String empty;
    const int i = int(type) - kArcTypeCount;
    TAddedTypes& a = Added();
    std::lock_guard g(a.lock);
    // Entries are never removed, so the reference stays good.
    return i >= 0 && size_t(i) < a.types.size() ? a.types[size_t(i)].name : empty;
}

rtl::String AddedArcTypeMethodName(TArcType type, rtl::Cardinal method) {
    const int i = int(type) - kArcTypeCount;
    TAddedTypes& a = Added();
    std::lock_guard g(a.lock);
    if (i < 0 || size_t(i) >= a.types.size()) return "Unsupported";
    const auto& names = a.types[size_t(i)].methods;
    return method < names.size() ? names[method] : "Unsupported";
}

}  // namespace vornix
