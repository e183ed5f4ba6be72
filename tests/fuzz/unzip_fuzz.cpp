// Zip archives come from anywhere. The zip reader must list, decrypt and
// decode any of them without reading or writing outside its buffers or its
// output folder.
//
// An input is one of:
//   - an archive: extracted in test mode (output kind 6), into a fixed block
//     of memory (kind 3), and as files into a private output folder (kind 0);
//   - "SPLIT" then the parts of a split set joined by the part separator
//     (fuzz_support.h): written as set.z01, set.z02 ... set.zip in a private
//     folder and read from set.zip, the next-volume handler handing out only
//     those files;
//   - "SPAN" then the disks of a spanned set: each part is a.zip on its own
//     fake removable disk labelled "PKBACK# 00n", and the disk handlers put
//     the disk asked for into the drive (a bounded number of times).
// Encrypted entries meet the fixed test password "pw" first (the seeds are
// made with it), then a wrong typed one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/engine/streams/memory_streams.h"
#include "archiver/formats/zip/unzip.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace vornix;
using fuzzsupport::Folder;

constexpr std::string_view kSplitTag = "SPLIT";
constexpr std::string_view kSpanTag = "SPAN";
// Disk prompts answered per run; a handler that kept offering a wrong disk
// would otherwise be asked forever, as a user who never cancels would be.
constexpr int kDiskAnswers = 12;

// The type detection of a file, run over the input in memory.
class FuzzUnZip : public TUnZip {
public:
    void Detect(TStream32& stream) {
        arcType_ = DetectArchiveType(stream);
        if (!IsZipFamily(arcType_)) arcType_ = TArcType::atZip;
    }
};

void Configure(TUnZip& z) {
    z.FileSpec.Add("*");
    z.Password = "pw";
    z.PasswordAttempts = 1;
    z.OnGetPassword = [](rtl::TObject*, const String&, String& password, TSeedKeyRecord&, TSeedKeyRecord&,
                         bool&) { password = "typed"; };
    z.OnCorruptZipHeader = [](rtl::TObject*, THeaderTypeState, bool& cancel) { cancel = false; };
}

// Test mode and memory over the input as a memory stream, then files.
void RunSingle(std::string_view data) {
    static std::vector<uint8_t> memory(1 << 20);
    for (Byte kind : {output_kind::kTest, output_kind::kMemory, output_kind::kFile}) {
        FuzzUnZip z;
        Configure(z);
        std::unique_ptr<TStream32> stream = std::make_unique<TMemoryStream32>();
        stream->WriteBuffer(data.data(), int64_t(data.size()));
        stream->SetPosition(0);
        z.Detect(*stream);
        z.ArchiveSize = int64_t(data.size());
        z.OutputKind = kind;
        z.SetOutputMemory(memory.data(), int64_t(memory.size()));
        const std::string out = Folder() / "out";
        if (kind == output_kind::kFile) {
            fuzzsupport::MakeFolder(out);
            z.SetExtractDir(out);
            z.OverwriteMode = TOverwriteMode::omOverwrite;
        }
        std::unique_ptr<TStream32> base;
        z.RunExtraction(stream, base);
        if (kind == output_kind::kFile) Folder().Clear();
    }
}

// Test, then extraction into the output folder, of the set whose last part
// is `archive`.
void RunSet(const std::string& archive, const std::vector<std::string>& volumes,
            const std::function<void(TUnZip&)>& handlers) {
    const std::string out = Folder() / "out";
    fuzzsupport::MakeFolder(out);
    for (bool toFiles : {false, true}) {
        TUnZip z;
        Configure(z);
        // Only the files of this input are handed out; a name outside them
        // (or one asked for twice in a row) ends the run.
        z.OnNextVolume = [&volumes](rtl::TObject*, String& name, Integer, bool, bool& cancel) {
            bool known = false;
            for (const std::string& v : volumes) known = known || v == name;
            cancel = !known;
        };
        handlers(z);
        z.SetArchiveFile(archive);
        if (toFiles) {
            z.SetExtractDir(out);
            z.Extract();
        } else {
            z.Test();
        }
    }
}

void RunSplit(const std::vector<std::string_view>& parts) {
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = "set.zip";
        if (i + 1 < parts.size()) {
            char ext[8];
            snprintf(ext, sizeof ext, ".z%02u", unsigned(i + 1));
            name = std::string("set") + ext;
        }
        names.push_back(Folder() / name);
        fuzzsupport::WriteFile(names.back(), parts[i]);
    }
    RunSet(names.back(), names, [](TUnZip&) {});
}

void RunSpan(const std::vector<std::string_view>& parts) {
    platform::FakeVolumeService volumes;
    platform::VolumeService* previous = platform::SetVolumeService(&volumes);
    const std::string drive = Folder() / "drive";
    std::vector<int> disks;
    for (size_t i = 0; i < parts.size(); ++i) {
        platform::FakeVolumeService::Disk d;
        d.folder = Folder() / ("disk" + std::to_string(i + 1));
        d.label = "PKBACK# " + std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1);
        d.serial = 0x1234ABCDu + uint32_t(i);
        disks.push_back(volumes.AddDisk(d));
        fuzzsupport::WriteFile(d.folder + "/a.zip", parts[i]);
    }
    // Reading starts with the first disk in the drive, as a user would.
    volumes.Mount(drive, disks.front());
    int answers = 0;
    auto put = [&](size_t index, bool& cancel) {
        cancel = ++answers > kDiskAnswers || index >= disks.size();
        if (!cancel) volumes.Mount(drive, disks[index]);
    };
    RunSet(drive + "/a.zip", {}, [&](TUnZip& z) {
        answers = 0;
        volumes.Mount(drive, disks.front());
        z.OnGetZipLastDisk = [&](rtl::TObject*, bool& cancel) { put(disks.size() - 1, cancel); };
        z.OnGetZipFirstDisk = [&](rtl::TObject*, bool& cancel) { put(0, cancel); };
        z.OnGetZipNextDisk = [&](rtl::TObject*, const String& number, bool& cancel) {
            const unsigned long n = number.empty() || number.size() > 4 ? 0 : std::strtoul(number.c_str(), nullptr, 10);
            put(n == 0 ? disks.size() : size_t(n - 1), cancel);
        };
    });
    platform::SetVolumeService(previous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.substr(0, kSplitTag.size()) == kSplitTag) {
        RunSplit(fuzzsupport::SplitParts(input.substr(kSplitTag.size())));
    } else if (input.substr(0, kSpanTag.size()) == kSpanTag) {
        RunSpan(fuzzsupport::SplitParts(input.substr(kSpanTag.size())));
    } else {
        RunSingle(input);
    }
    Folder().Clear();
    return 0;
}
