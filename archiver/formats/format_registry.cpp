/*
 * Keeps one shared list of format descriptors and answers capability questions by searching it.
 * The list is filled from BuiltInFormats on first use and grows through RegisterAddedFormat.
 * Lookups by type go through Find, which returns the first match, so an earlier descriptor wins
 * over a later one. One mutex guards the list, while the pointers handed out are used after it is
 * released.
 */
#include "archiver/formats/format_registry.h"

#include <deque>
#include <mutex>

#include "archiver/formats/registered_formats.h"

namespace vornix {

namespace {

struct TRegistry {
    TRegistry() {
        for (TFormatDescriptor& d : BuiltInFormats()) formats.push_back(std::move(d));
    }
    std::mutex lock;
    // A deque: registering one more never moves the ones handed out.
    std::deque<TFormatDescriptor> formats;
};

TRegistry& Registry() {
    // A function-local static is built once, even when several threads ask for it first at the
    // same moment.
    static TRegistry r;
    return r;
}

// `pred` runs with the lock held and the mutex is not recursive, so it must not call back into the
// registry.
template <class Pred>
const TFormatDescriptor* Find(Pred pred) {
    TRegistry& r = Registry();
    std::lock_guard g(r.lock);
    for (const TFormatDescriptor& d : r.formats)
        if (pred(d)) return &d;
    return nullptr;
}

}  // namespace

std::vector<const TFormatDescriptor*> RegisteredFormats() {
    TRegistry& r = Registry();
    std::lock_guard g(r.lock);
    std::vector<const TFormatDescriptor*> out;
    for (const TFormatDescriptor& d : r.formats) out.push_back(&d);
    return out;
}

TArcType RegisterAddedFormat(TFormatDescriptor d) {
    const TArcType type = AddArcType(d.TypeName, d.MethodNames, d.Recognise);
    if (type == TArcType::atNA) return type;
    // Whatever the descriptor can do, it does for the type it was given.
    const TArcTypeSet one{type};
    d.Types = one;
    // An empty set means the format lacks that ability and stays empty; a filled one is replaced
    // by the new type, so a placeholder {atGZip} becomes {type}.
    auto cover = [&one](TArcTypeSet& s) {
        if (!s.Empty()) s = one;
    };
    for (TArcTypeSet* s : {&d.Extract, &d.Test, &d.Search, &d.SearchOpens, &d.Volumes, &d.Create, &d.Change})
        cover(*s);
    for (TFormatWalker& w : d.Walkers) {
        w.type = type;
        RegisterListWalker(type, w.factory);
    }
    // The lock is taken only for the insertion, after types and walkers are set, so a lookup never
    // sees a half-filled descriptor.
    TRegistry& r = Registry();
    std::lock_guard g(r.lock);
    r.formats.push_back(std::move(d));
    return type;
}

const TFormatDescriptor* FormatOfType(TArcType type) {
    return Find([type](const TFormatDescriptor& d) { return d.Types.Contains(type); });
}

const TFormatDescriptor* ExtractFormatOf(TArcType type) {
    return Find([type](const TFormatDescriptor& d) { return d.NewReader && d.Extract.Contains(type); });
}

const TFormatDescriptor* WriterFormatOf(TArcType type) {
    return Find([type](const TFormatDescriptor& d) {
        return d.NewWriter && (d.Create.Contains(type) || d.Change.Contains(type));
    });
}

bool FormatCanExtract(TArcType type) { return ExtractFormatOf(type) != nullptr; }

bool FormatCanTest(TArcType type) {
    return Find([type](const TFormatDescriptor& d) { return d.Test.Contains(type); }) != nullptr;
}

bool FormatCanSearch(TArcType type) {
    return Find([type](const TFormatDescriptor& d) { return d.Search.Contains(type); }) != nullptr;
}

bool FormatCanCreate(TArcType type) {
    return Find([type](const TFormatDescriptor& d) { return d.NewWriter && d.Create.Contains(type); }) != nullptr;
}

bool FormatCanChange(TArcType type) {
    return Find([type](const TFormatDescriptor& d) { return d.NewWriter && d.Change.Contains(type); }) != nullptr;
}

bool FormatAsksPasswords(TArcType type) {
    const TFormatDescriptor* d = FormatOfType(type);
    return d && d->AsksPasswords;
}

}  // namespace vornix
