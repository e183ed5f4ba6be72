// The table of per-type catalogues of the lister.
#include "archiver/formats/lister/lister_walk.h"

#include <array>

namespace vornix {

namespace {

std::array<TListWalkerFactory, kArcTypeCount>& Registered() {
    static std::array<TListWalkerFactory, kArcTypeCount> table;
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
    using enum TArcType;
    const size_t i = size_t(type);
    if (i < size_t(kArcTypeCount) && Registered()[i]) return Registered()[i]();
    switch (type) {
        case atJar:
        case atJarExe:
        case atZip:
        case atZipExe:
        case atZipDS:
        case atZipMV:
            return NewZipListWalker();
        case atCab:
        case atCabExe:
            return NewCabListWalker();
        case atB64:
        case atUUE:
            return NewTextListWalker();
        default:
            return nullptr;
    }
}

}  // namespace vornix
