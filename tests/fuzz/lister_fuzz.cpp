// The archive lister over arbitrary bytes: type detection, then the whole
// catalogue walk (zip central and local walks, cabinets, encoded text). The
// input lives in a memory file reached through its /proc path, so nothing
// touches the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archiver/formats/lister/lister.h"
#include "platform/hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter prompter(/*log=*/false);
    static bool installed = (platform::SetPrompter(&prompter), true);
    (void)installed;

    const int fd = memfd_create("lister", 0);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    // Both answers of the damaged-directory question get their turn.
    for (bool goOn : {true, false}) {
        vornix::TQuarvo q;
        q.FileSpec.Add(goOn ? "*.*" : "*.txt");
        q.ShowEmptyDirs = goOn;
        long entries = 0;
        q.OnRead = [&](rtl::TObject*, rtl::Integer, rtl::Integer) { ++entries; };
        q.OnCorruptZipHeader = [goOn](rtl::TObject*, vornix::THeaderTypeState, bool& cancel) { cancel = !goOn; };
        q.SetArchiveFile(path);
        q.ReadArchive();
        if (size == 0) break;
    }
    close(fd);
    return 0;
}
