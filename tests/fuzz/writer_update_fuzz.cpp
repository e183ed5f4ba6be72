// The writer base's update of an old archive: the old entries read back,
// the decision per entry (keep, replace, delete), the copy of every kept
// entry's bytes from the old archive into the new one, the trailer, and
// the move over the old archive. The archive is the tests' own small format
// (tests/archiver/engine/writer/test_format_writer.h), so the fuzzer spends
// its time in the base rather than in a format's header parser.
//
// The input is the old archive, copied into a private folder for each run:
// adding a.txt (replacing the old entry of that name, every other entry
// kept), then deleting the entries named b*.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hooks.h"
#include "tests/archiver/engine/writer/test_format_writer.h"
#include "tests/fuzz/fuzz_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzzsupport::WriteSource();
    // Old entries met again are replaced: renaming is the format's own copy
    // (RenameEntry), while the base's copy of kept entries is what this
    // target is after.
    for (auto [sw, spec] : {std::pair{vornix::TSwitch::swAdd, fuzzsupport::SourceFile()},
                            std::pair{vornix::TSwitch::swDelete, std::string("b*")}}) {
        tfw::TTestFormatWriter w;
        fuzzsupport::RunUpdate(w, input, "old.tfw", sw, spec, false);
    }
    fuzzsupport::Folder().Clear();
    return 0;
}
