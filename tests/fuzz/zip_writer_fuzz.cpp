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
#include "tests/fuzz/fuzz_support.h"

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

// One run of the writer over a fresh copy of the input.
void Update(std::string_view data, TSwitch sw, const std::string& spec, bool renameOld) {
    const std::string archive = Folder() / "old.zip";
    const std::string temp = Folder() / "temp";
    if (!fuzzsupport::WriteFile(archive, data)) return;
    fuzzsupport::MakeFolder(temp);
    TZip z;
    z.SetTempDir(temp);
    z.StoredDirNames = TStoredDirNames::sdNone;
    z.OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
    z.OnReplaceFile = [renameOld](rtl::TObject*, String&, const String&, rtl::TDateTime, rtl::TDateTime, Int64, Int64,
                         Integer, Integer, bool& replace) { replace = !renameOld; };
    z.OnRenameDupeFile = [](rtl::TObject*, const String& name, String& newName, bool& rename) {
        newName = "kept/" + name;
        rename = true;
    };
    if (sw == TSwitch::swAdd) z.MainComment->SetComment(std::string_view("updated by the fuzzer"));
    z.SetArchiveFile(archive);
    z.Switch = sw;
    z.FileSpec.Add(spec);
    z.Compress();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ReadInMemory(input);

    const std::string source = Folder() / "a.txt";
    fuzzsupport::WriteFile(source, "new content of a\n");
    Update(input, TSwitch::swAdd, source, (size & 1) != 0);
    Update(input, TSwitch::swDelete, "b*", false);
    Folder().Clear();
    return 0;
}
