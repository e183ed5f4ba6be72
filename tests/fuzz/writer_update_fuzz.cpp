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

#include "platform/hooks.h"
#include "tests/archiver/engine/writer/test_format_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace vornix;
using fuzzsupport::Folder;

void Update(std::string_view data, TSwitch sw, const std::string& spec) {
    const std::string archive = Folder() / "old.tfw";
    const std::string temp = Folder() / "temp";
    if (!fuzzsupport::WriteFile(archive, data)) return;
    fuzzsupport::MakeFolder(temp);
    tfw::TTestFormatWriter w;
    w.SetTempDir(temp);
    w.StoredDirNames = TStoredDirNames::sdNone;
    w.OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
    w.OnReplaceFile = [](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                         Integer, Integer, bool& replace) { replace = true; };
    // Renaming is the format's own copy (RenameEntry); the base's copy of
    // kept entries is what this target is after, so old entries stay as
    // they are.
    w.OnRenameDupeFile = [](rtl::TObject*, const String&, String&, bool& rename) { rename = false; };
    w.SetArchiveFile(archive);
    w.Switch = sw;
    w.FileSpec.Add(spec);
    w.Compress();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string source = Folder() / "a.txt";
    fuzzsupport::WriteFile(source, "new content of a\n");
    Update(input, TSwitch::swAdd, source);
    Update(input, TSwitch::swDelete, "b*");
    Folder().Clear();
    return 0;
}
