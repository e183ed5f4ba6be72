// The walk over the disks of a spanned zip set: the last disk found by its
// end record, then the first and each further disk recognised by the
// header at the asked offset or by its "PKBACK# nnn" label, all through
// the volume service, here the fake one with disks as folders.
//
// The input is parts joined by the part separator (fuzz_support.h). The
// first part is the script of the user's answers to the disk prompts: each
// byte picks the disk put into the drive (its value modulo the number of
// disks), 0xFF cancels, and the script running out cancels too. Every
// further part is one disk: its first line is the volume label, the rest
// is the file a.zip on it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/engine/component/zip_common.h"
#include "archiver/engine/files/disk_spann.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace vornix;
using fuzzsupport::Folder;

// Offsets a reader asks the next disk's header at: the first local header
// behind the span marker, the start, and one past any disk's end (where only
// the label can tell).
constexpr Int64 kOffsets[] = {4, 0, Int64(1) << 40};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::vector<std::string_view> parts =
        fuzzsupport::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 10);
    if (parts.size() < 2) return 0;
    const std::string_view script = parts[0].substr(0, 64);

    platform::FakeVolumeService volumes;
    platform::VolumeService* previous = platform::SetVolumeService(&volumes);
    const std::string drive = Folder() / "drive";
    std::vector<int> disks;
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t eol = parts[i].find('\n');
        platform::FakeVolumeService::Disk d;
        d.folder = Folder() / ("disk" + std::to_string(i));
        d.label = std::string(parts[i].substr(0, std::min<size_t>(eol, 32)));
        d.serial = uint32_t(i);
        disks.push_back(volumes.AddDisk(d));
        fuzzsupport::WriteFile(d.folder + "/a.zip", eol == std::string_view::npos ? "" : parts[i].substr(eol + 1));
    }
    volumes.Mount(drive, disks.front());

    size_t answer = 0;
    auto put = [&](bool& cancel) {
        const int pick = answer < script.size() ? uint8_t(script[answer]) : 0xFF;
        ++answer;
        cancel = pick == 0xFF;
        if (!cancel) volumes.Mount(drive, disks[size_t(pick) % disks.size()]);
    };
    {
        TZipCommon owner;
        owner.OnError = [](rtl::TObject*, const String&, const String&, const String&, Integer) {};
        owner.OnGetZipLastDisk = [&](rtl::TObject*, bool& cancel) { put(cancel); };
        owner.OnGetZipFirstDisk = [&](rtl::TObject*, bool& cancel) { put(cancel); };
        owner.OnGetZipNextDisk = [&](rtl::TObject*, const String&, bool& cancel) { put(cancel); };
        owner.SetArchiveFile(drive + "/a.zip");
        bool cancelled = false;
        TDiskSpannObj span;
        auto report = [](const String&, const String&, const String&, Integer) {};
        span.Init(&owner, &cancelled, {}, {}, report, report);
        std::unique_ptr<TStream32> stream;
        for (size_t step = 0; step <= disks.size() + 1 && !cancelled; ++step) {
            const Int64 offset = step == 0 ? 0 : kOffsets[step % std::size(kOffsets)];
            if (!span.ChangeDisk(stream, offset)) break;
            if (stream) {
                uint8_t head[4];
                stream->Read(head, sizeof head);
            }
        }
    }
    platform::SetVolumeService(previous);
    Folder().Clear();
    return 0;
}
