// The table of per-type catalogues of the lister.
#include "archiver/formats/lister/lister_walk.h"

#include <array>

#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

using TWalkerTable = std::array<TListWalkerFactory, kArcTypeCount>;

// Filled once from the format folders; a function-local static so the first
// lister of any thread builds it exactly once.
TWalkerTable& Registered() {
    static TWalkerTable table = [] {
        TWalkerTable t;
        for (TFormatWalker& w : BuiltInListWalkers())
            if (size_t(w.type) < t.size()) t[size_t(w.type)] = std::move(w.factory);
        return t;
    }();
    return table;
}

}  // namespace

TListWalkerFactory RegisterListWalker(TArcType type, TListWalkerFactory factory) {
    const size_t i = size_t(type);
    if (i >= size_t(kArcTypeCount)) return {};
    TListWalkerFactory old = std::move(Registered()[i]);
    Registered()[i] = std::move(factory);
    return old;
}

std::unique_ptr<TListWalker> NewListWalker(TArcType type) {
    const size_t i = size_t(type);
    if (i < size_t(kArcTypeCount) && Registered()[i]) return Registered()[i]();
    return nullptr;
}

}  // namespace vornix
