#pragma once
// The per-type catalogue of the archive lister. The lister's walk loop is the
// same for every archive type: it reads a fixed-size header at the position
// the previous step left, hands it to the type's catalogue, and stops when
// the position stops moving forward or reaches the end. What differs per
// type lives behind TListWalker, one object per reading:
//
//   LocateFirstHeader  where the first header is (ArchiveStart), how many
//                      bytes a step reads (HeaderReadSize, 0 ends the walk at
//                      once) and into which record (HeaderBuffer)
//   ReadHeaders        one step over the header just read: names, counts and
//                      reports the entry and sets ReadPosition to the next
//                      header (or WalkEnd to stop)
//   FillEntry          the current-entry fields of the header just read, for
//                      ReportEntry; returns the Offset that OnRead is given
//
// A format folder names its catalogues in its descriptor (a format added at
// run time registers its own; tests may also replace one); a type without one is refused with 25244
// before anything is read.
#include <functional>
#include <memory>

#include "archiver/engine/component/arc_types.h"
#include "rtl/types.h"

namespace vornix {

class TQuarvo;

class TListWalker {
public:
    virtual ~TListWalker() = default;
    virtual void LocateFirstHeader(TQuarvo& q) = 0;
    virtual void ReadHeaders(TQuarvo& q) = 0;
    virtual rtl::Int64 FillEntry(TQuarvo& q) = 0;
};

using TListWalkerFactory = std::function<std::unique_ptr<TListWalker>()>;

// The catalogue of `type`; null for a type that has none yet.
std::unique_ptr<TListWalker> NewListWalker(TArcType type);
// Installs (or, with an empty factory, removes) the catalogue of `type`;
// returns the one it replaces.
TListWalkerFactory RegisterListWalker(TArcType type, TListWalkerFactory factory);

}  // namespace vornix
