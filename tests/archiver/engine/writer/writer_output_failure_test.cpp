// A writer whose temporary output cannot be written or moved onto the
// archive: every writer reports it through OnError, returns 0, leaves the
// old archive byte for byte as it was and leaves no temporary file, in the
// temporary folder or beside the archive. The write failure is a file-size
// limit (setrlimit; the kernel then refuses the write as a full disk would),
// the move failure a rename that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include "archiver/formats/bh/bh_writer.h"
#include "archiver/formats/cab/make_cab.h"
#include "archiver/formats/gzip/gzip_writer.h"
#include "archiver/formats/lha/lha_writer.h"
#include "archiver/formats/tar/tar_writer.h"
#include "archiver/formats/zip/zip_writer.h"
#include "platform/replace_file.h"
#include "tests/support/test_support.h"

using namespace vornix;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

struct Writer {
    const char* label;
    const char* archive;
    std::function<std::unique_ptr<TCompBase>()> make;
};

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"zip", "a.zip", [] { return std::make_unique<TZip>(); }},
        {"lha", "a.lzh", [] { return std::make_unique<TLha>(); }},
        {"bh", "a.bh", [] { return std::make_unique<TBlakHole>(); }},
        {"tar", "a.tar", [] { return std::make_unique<TTar>(); }},
        {"tar.gz", "a.tar",
         [] {
             auto t = std::make_unique<TTar>();
             t->SetCompressMethod(TCompressMethod::cmTarGzip);
             return t;
         }},
        {"cab", "a.cab", [] { return std::make_unique<TMakeCab>(); }},
        {"gzip", "a.gz", [] { return std::make_unique<TGZip>(); }},
    };
    return writers;
}

int FailingRename(const char*, const char*) {
    errno = EIO;
    return -1;
}

// No file may exceed `bytes` while it lives: writes beyond fail (EFBIG)
// instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, previous_);
    }

private:
    struct rlimit old_ {};
    sighandler_t previous_ = SIG_DFL;
};

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WriterOutputFailure : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"arc", "temp", "old", "new"}) fs::create_directories(tmp / sub);
        // The same name small, then big: the gzip writer makes one archive
        // per file, named after it.
        WriteFile(tmp / "old/item.bin", testsupport::WordText(20000, 1));
        WriteFile(tmp / "new/item.bin", testsupport::RandomBytes(600000, 2));
    }
    // One run adding `file` to the archive; the codes it reported.
    Integer Add(const Writer& w, const fs::path& archive, const fs::path& file, std::vector<int>& codes) {
        auto z = w.make();
        z->SetTempDir((tmp / "temp").string());
        // Replaced in place: the gzip writer sends an old file to the trash
        // first when asked to keep it undoable.
        z->DeleteOptions = TDeleteOptions::doFinal;
        z->OnError = [&codes](rtl::TObject*, const std::string&, const std::string&, const std::string&, int code) {
            codes.push_back(code);
        };
        z->SetArchiveFile(archive.string());
        z->FileSpec.Add(file.string());
        return z->Compress();
    }
    // The archive as its writer leaves it (a .tar.gz run names the tar, a
    // gzip run writes the file's own name with ".gz" for its extension).
    fs::path Written(const Writer& w) const {
        const fs::path a = tmp / "arc" / w.archive;
        if (std::string(w.label) == "tar.gz") return a.string() + ".gz";
        if (std::string(w.label) == "gzip") return tmp / "arc/item.gz";
        return a;
    }

    TempDir tmp;
};

TEST_F(WriterOutputFailure, AFailedWriteOrMoveKeepsTheOldArchiveAndLeavesNoTemporaryFile) {
    struct Failure {
        const char* label;
        std::function<void(const std::function<void()>&)> during;
    };
    const std::vector<Failure> failures = {
        {"write",
         [](const std::function<void()>& run) {
             FileSizeLimit limit(200000);
             run();
         }},
        {"rename",
         [](const std::function<void()>& run) {
             auto previous = platform::SetRenameHookForTesting(&FailingRename);
             run();
             platform::SetRenameHookForTesting(previous);
         }},
    };
    for (const Writer& w : Writers()) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(w.label) + ", failed " + f.label);
            for (const auto& e : fs::directory_iterator(tmp / "arc")) fs::remove_all(e.path());
            std::vector<int> codes;
            ASSERT_EQ(Add(w, tmp / "arc" / w.archive, tmp / "old/item.bin", codes), 1) << testing::PrintToString(codes);
            const std::string before = ReadFile(Written(w));
            ASSERT_FALSE(before.empty());
            const std::vector<std::string> besideBefore = Names(tmp / "arc");
            codes.clear();
            Integer added = -1;
            f.during([&] { added = Add(w, tmp / "arc" / w.archive, tmp / "new/item.bin", codes); });
            EXPECT_EQ(added, 0);
            EXPECT_FALSE(codes.empty()) << "nothing reported";
            EXPECT_EQ(ReadFile(Written(w)), before);
            EXPECT_EQ(Names(tmp / "arc"), besideBefore);
            EXPECT_TRUE(Names(tmp / "temp").empty()) << testing::PrintToString(Names(tmp / "temp"));
        }
    }
}

}  // namespace
