// The zip writer updating an old archive it did not write. Never raises past
// the component; any E_RAISE is a refused archive.
//
// The input is the old archive. It goes through:
//   - the entry-list read in memory: the directory (or local header) walk,
//     the length of every kept entry with its data descriptor, and the
//     central directory written again from what was read;
//   - whole updates in a private folder, each from the input again: adding
//     a.txt (the old entry of that name is replaced, or, for inputs of odd
//     length, kept and renamed) with a new archive comment, then
//     deleting the entries named b*. Every other entry is copied as it
//     stands and the archive ends with a new directory and end record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_update.h"

namespace {

using namespace vornix;
using fuzzsupport::Folder;

void ReadInMemory(std::string_view data) {
    TZip zip;
    TMemoryStream32 old;
    old.Write(data.data(), int64_t(data.size()));
    old.Seek(0, TSeekOrigin::soBeginning);
    TCompressHeaderObj list;
    list.Init();
    try {
        zip.ReadArchiveEntries(old, list);
        for (Integer pos = 0; pos < list.Count(); ++pos) {
            zip.FileCount = pos + 1;
            zip.GetEntryLength(list.Extras(pos), *list.GetItem(pos));
        }
        TMemoryStream32 out;
        zip.WriteCentralDirectory(out, list);
        zip.DirectorySize(list);
    } catch (const E_RAISE&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ReadInMemory(input);

    fuzzsupport::WriteSource();
    {
        TZip z;
        z.MainComment->SetComment(std::string_view("updated by the fuzzer"));
        fuzzsupport::RunUpdate(z, input, "old.zip", TSwitch::swAdd, fuzzsupport::SourceFile(), (size & 1) != 0);
    }
    {
        TZip z;
        fuzzsupport::RunUpdate(z, input, "old.zip", TSwitch::swDelete, "b*", false);
    }
    Folder().Clear();
    return 0;
}
