// Zip archives handed to the splitter come from anywhere. It must refuse a
// damaged or forged one (lying directory sizes and offsets, shared entry
// bytes, impossible sizes) without reading or writing outside its buffers,
// and whatever it writes must be a set of parts no larger than asked for.
//
// Each input is written as src.zip in a private folder and split into
// set.zip there with a small part size taken from its length, so sets of
// many parts come out of small inputs (the test seam lowers the smallest
// part size the component accepts). A set that was written is read back by
// the zip reader in test mode.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archiver/formats/zip/archive_splitter.h"
#include "archiver/formats/zip/unzip.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace vornix;
using fuzzsupport::Folder;

class FuzzSplitter : public TArchiveSplitter {
public:
    FuzzSplitter() { MinimumPartSize = 128; }
};

int64_t FileSize(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string source = Folder() / "src.zip";
    const std::string target = Folder() / "set.zip";
    fuzzsupport::WriteFile(source, std::string_view(reinterpret_cast<const char*>(data), size));

    const int64_t partSize = std::max<int64_t>(128, int64_t(size) / int64_t(2 + size % 5));
    FuzzSplitter s;
    s.SetArchiveFile(source);
    s.SplitArchiveFile = target;
    s.SetPartSize(partSize);
    s.OnFileExists = [](rtl::TObject*, const String&, bool& overwrite) { overwrite = true; };
    if (s.SplitArchive()) {
        // The parts: .z01 ... and the set's own name, none larger than a part.
        for (int k = 1; k <= s.VolumeCount; ++k) {
            char ext[16];
            snprintf(ext, sizeof ext, ".z%02d", k);
            const int64_t n = FileSize(Folder() / (std::string("set") + ext));
            if (n < 0 || n > partSize) abort();
        }
        const int64_t last = FileSize(target);
        if (last < 0 || last > partSize) abort();
        TUnZip z;
        z.FileSpec.Add("*");
        z.OnNextVolume = [](rtl::TObject*, String&, Integer, bool exists, bool& cancel) { cancel = !exists; };
        z.SetArchiveFile(target);
        z.Test();
    }
    Folder().Clear();
    return 0;
}
