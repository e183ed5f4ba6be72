// The table of per-type catalogues of the lister.
#include "archiver/formats/lister/lister_walk.h"

#include <array>

#include "archiver/formats/format_registry.h"

namespace vornix {

namespace {

using TWalkerTable = std::array<TListWalkerFactory, kArcTypeLimit>;

// Filled once from the format folders; a function-local static so the first
// lister of any thread builds it exactly once.
TWalkerTable& Registered() {
    static TWalkerTable table = [] {
        TWalkerTable t;
        for (const TFormatDescriptor* d : RegisteredFormats())
            for (const TFormatWalker& w : d->Walkers)
                if (size_t(w.type) < t.size()) t[size_t(w.type)] = w.factory;
        return t;
    }();
    return table;
}

}  // namespace

TListWalkerFactory RegisterListWalker(TArcType type, TListWalkerFactory factory) {
    const size_t i = size_t(type);
    if (i >= size_t(kArcTypeLimit)) return {};
    TListWalkerFactory old = std::move(Registered()[i]);
    Registered()[i] = std::move(factory);
    return old;
}

std::unique_ptr<TListWalker> NewListWalker(TArcType type) {
    const size_t i = size_t(type);
    if (i < size_t(kArcTypeLimit) && Registered()[i]) return Registered()[i]();
    return nullptr;
}

}  // namespace vornix
