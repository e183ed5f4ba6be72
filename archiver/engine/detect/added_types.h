#pragma once
// Archive types handed out at run time to formats that are not built in
// (a format folder registered by a plug-in or by a test). The built-in
// ordinals are fixed and stored in settings; an added type takes the next
// free ordinal after them, is never stored, and lives as long as the process.
// Detection asks an added type's recogniser only when no built-in signature
// matched, so an added format can never take over a built-in one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "archiver/engine/component/arc_types.h"
#include "rtl/types.h"

namespace vornix {

// Whether the first bytes of a file (up to kAddedTypeHeadSize of them) are an
// archive of the added type.
using TArcTypeRecogniser = std::function<bool(const uint8_t* head, size_t size)>;
inline constexpr size_t kAddedTypeHeadSize = 512;

// A new type with its display name (the type column's ten characters),
// its method names by method code and its recogniser; atNA once the set's
// ordinals are used up.
TArcType AddArcType(const rtl::String& displayName, std::vector<rtl::String> methodNames,
                    TArcTypeRecogniser recognise);
// The added type whose recogniser claims `head`, else atUnknown.
TArcType RecogniseAddedArcType(const uint8_t* head, size_t size);
bool HasAddedArcTypes();
const rtl::String& AddedArcTypeName(TArcType type);
rtl::String AddedArcTypeMethodName(TArcType type, rtl::Cardinal method);

}  // namespace vornix
