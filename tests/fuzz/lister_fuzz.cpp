// The archive lister over arbitrary bytes: type detection, then the whole
// catalogue walk (zip central and local walks, cabinets and cabinet sets,
// encoded text).
//
// The input is the archive, optionally followed by further volumes joined
// by the part separator (fuzz_support.h). Each part is a file in a private
// folder of this process, so a next-cabinet name taken from the input is
// looked up there and nowhere else. The next-volume handler hands out the
// following parts in order, whatever name was asked for, and cancels once
// they are used up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/formats/lister/lister.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/header_reseal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzzsupport::Folder;
    static platform::HeadlessPrompter prompter(/*log=*/false);
    static bool installed = (platform::SetPrompter(&prompter), true);
    (void)installed;

    const std::vector<std::string_view> parts =
        fuzzsupport::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> files;
    for (size_t i = 0; i < parts.size(); ++i) {
        files.push_back(Folder() / ("part" + std::to_string(i)));
        if (!fuzzsupport::WriteFile(files.back(), parts[i])) {
            Folder().Clear();
            return 0;
        }
    }

    // Both answers of the damaged-directory question get their turn.
    for (bool goOn : {true, false}) {
        vornix::TQuarvo q;
        q.FileSpec.Add(goOn ? "*.*" : "*.txt");
        q.ShowEmptyDirs = goOn;
        long entries = 0;
        q.OnRead = [&](rtl::TObject*, rtl::Integer, rtl::Integer) { ++entries; };
        q.OnCorruptZipHeader = [goOn](rtl::TObject*, vornix::THeaderTypeState, bool& cancel) { cancel = !goOn; };
        size_t next = 1;
        q.OnNextVolume = [&](rtl::TObject*, rtl::String& name, rtl::Integer, bool, bool& cancel) {
            cancel = next >= files.size();
            if (!cancel) name = files[next++];
        };
        q.SetArchiveFile(files.front());
        q.ReadArchive();
        if (size == 0) break;
    }
    Folder().Clear();
    return 0;
}

// Mutated ARJ and ACE headers keep a right CRC, so their fields reach the walkers.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return fuzzsupport::MutateAndReseal<fuzzsupport::ResealArjHeaders, fuzzsupport::ResealAceHeaders>(data, size, maxSize, seed);
}
