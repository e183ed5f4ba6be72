// Stored names come from archives. Whatever they hold, the relative path the
// safe join gives must stay inside the output folder: no absolute path, no
// ".." component, no NUL (other control characters are valid Linux names),
// no separator left as a name byte; and the join must never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archiver/engine/files/safe_paths.h"
#include "archiver/engine/detect/volume_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    for (bool keepFolders : {true, false}) {
        std::string rel;
        const TSafeNameResult r = SafeRelativeName(name, keepFolders, rel);
        if (r != TSafeNameResult::Ok) {
            if (!rel.empty()) std::abort();
            continue;
        }
        if (rel.empty() || rel.front() == '/') std::abort();
        if (!keepFolders && rel.find('/') != std::string::npos) std::abort();
        size_t i = 0;
        while (i < rel.size()) {
            size_t j = rel.find('/', i);
            if (j == std::string::npos) j = rel.size();
            const std::string_view comp(rel.data() + i, j - i);
            if (comp.empty() && j != rel.size()) std::abort();  // no empty component inside
            if (comp == "." || comp == "..") std::abort();
            i = j + 1;
        }
        for (unsigned char c : rel)
            if (c == 0 || c == '\\' || c == 0xFF) std::abort();
    }
    // The name helpers of volume sets and part files take the same text.
    const int number = size ? data[0] * 5 : 0;
    (void)StripFileExt(name);
    (void)ZipVolumeName(number, name);
    (void)MakeNumberedFileName(name, number, size ? data[size - 1] & 1 : 0, size > 3);
    (void)GetVolumeNameFor(TArcType::atRar, 'q', name, number);
    return 0;
}
