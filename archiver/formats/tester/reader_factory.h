#pragma once
// One place that makes the reader of an archive type for the tester and the
// search, from the format descriptors. The tester and the search read
// different types (the tester handles split zip sets but not cabinets; the
// search the other way round), so the caller names the table it wants.
#include <memory>

#include "archiver/engine/component/arc_types.h"

namespace vornix {

class TUnBase;

enum class TReaderTable {
    rtTester,  // TZipCheck: every type it can test
    rtSearch,  // TZipSearch: every type it searches inside
};

// A new reader for `type` under the given table, owned by the caller alone
// (no component owner, so nothing else frees it); null when the table has no
// reader for the type.
std::unique_ptr<TUnBase> CreateReaderForType(TArcType type, TReaderTable table);

}  // namespace vornix
