// vzip-bench-tool: our lister and our zip extraction as a whole process, so
// that the benchmarks compare processes doing the same work as `unzip -l`,
// `unzip -o -q -d`, `7zz l` and `7zz x`. (Until the vornix program itself
// has a command line for it.)
//
//   vzip-bench-tool list ARCHIVE      the listing in `unzip -l`'s layout
//   vzip-bench-tool extract ARCHIVE DIR
//                                      every entry below DIR (made if need be)
//   vzip-bench-tool search ARCHIVE PHRASE
//                                      the members holding PHRASE (case
//                                      sensitive), one name a line, as
//                                      `zipgrep -l` prints them
//   vzip-bench-tool search-files FOLDER PHRASE
//                                      the files below FOLDER holding PHRASE
//                                      (case sensitive), one path a line, as
//                                      `grep -rlF` prints them: the search
//                                      dialog's walk, each file searched from
//                                      the walk's own listing of it
//
// Exit status 0 when everything went well, 1 on any error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/engine/scan/file_scan.h"
#include "archiver/formats/lister/lister.h"
#include "archiver/formats/search/turbo_search.h"
#include "archiver/formats/search/zip_search.h"
#include "archiver/formats/zip/unzip.h"
#include "platform/file_attributes.h"
#include "rtl/datetime.h"

namespace {

int List(const std::string& archive) {
    // One large buffer: a listing of 100 000 entries is a few megabytes.
    static char outBuf[1 << 20];
    std::setvbuf(stdout, outBuf, _IOFBF, sizeof outBuf);
    std::printf("Archive:  %s\n", archive.c_str());
    std::printf("  Length      Date    Time    Name\n");
    std::printf("---------  ---------- -----   ----\n");
    vornix::TQuarvo q;
    q.FileSpec.Add("*");
    q.ShowEmptyDirs = true;
    unsigned long long total = 0;
    unsigned long count = 0;
    q.OnRead = [&](rtl::TObject*, rtl::Integer, rtl::Integer) {
        const rtl::TDateParts d = rtl::DecodeDateTime(q.EntryDate);
        const auto size = static_cast<unsigned long long>(q.UnpackedSize);
        std::printf("%9llu  %04d-%02d-%02d %02d:%02d   %s\n", size, d.Year, d.Month, d.Day, d.Hour, d.Minute,
                    q.EntryFileName.c_str());
        total += size;
        ++count;
    };
    q.SetArchiveFile(archive);
    const bool ok = q.ReadArchive();
    std::printf("---------                     -------\n");
    std::printf("%9llu                     %lu file%s\n", total, count, count == 1 ? "" : "s");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

int Extract(const std::string& archive, std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    int errors = 0, failed = 0;
    vornix::TUnZip z;
    z.SetArchiveFile(archive);
    z.SetExtractDir(dir);
    z.FileSpec.Add("*");
    z.CreateStoredDirs = true;
    z.OnError = [&](rtl::TObject*, const vornix::String& file, const vornix::String& msg, const vornix::String&,
                    vornix::Integer) {
        ++errors;
        std::fprintf(stderr, "%s: %s\n", file.c_str(), msg.c_str());
    };
    z.OnEnd = [&](rtl::TObject*, const vornix::String& file, bool pass) {
        if (!pass) {
            ++failed;
            std::fprintf(stderr, "%s: check failed\n", file.c_str());
        }
    };
    const int files = z.Extract();
    return files >= 0 && errors == 0 && failed == 0 ? 0 : 1;
}

int Search(const std::string& archive, const std::string& phrase) {
    vornix::TZipSearch s;
    s.SetArchiveFile(archive);
    s.SearchText = phrase;
    s.CaseSensitive = true;
    s.SearchFind = vornix::TkqvSearchFind::sfFirst;
    int errors = 0;
    s.OnError = [&](rtl::TObject*, const vornix::String& file, const vornix::String& msg, const vornix::String&,
                    vornix::Integer) {
        ++errors;
        std::fprintf(stderr, "%s: %s\n", file.c_str(), msg.c_str());
    };
    s.OnMatch = [](rtl::TObject*, const vornix::String& member, vornix::Int64) {
        std::printf("%s\n", member.c_str());
    };
    s.Search();
    std::fflush(stdout);
    return errors == 0 ? 0 : 1;
}

int SearchFiles(std::string folder, const std::string& phrase) {
    static char outBuf[1 << 20];
    std::setvbuf(stdout, outBuf, _IOFBF, sizeof outBuf);
    if (folder.empty() || folder.back() != '/') folder += '/';
    vornix::TTurboSearch s;
    s.SearchText = phrase;
    s.CaseSensitive = true;
    s.SetSearchTypeFlag(vornix::TkqvSearchTypes::stDecompress, true);
    s.SetSearchTypeFlag(vornix::TkqvSearchTypes::stNonArchive, true);
    int errors = 0;
    s.OnError = [&](rtl::TObject*, const vornix::String& file, const vornix::String& msg, const vornix::String&,
                    vornix::Integer) {
        ++errors;
        std::fprintf(stderr, "%s: %s\n", file.c_str(), msg.c_str());
    };
    s.OnMatchInFile = [](rtl::TObject*, const vornix::String& file) { std::printf("%s\n", file.c_str()); };
    s.OnMatch = [](rtl::TObject*, const vornix::String&, vornix::Int64) {};
    vornix::TkqvFileScan scan;
    scan.RecurseDirs = true;
    scan.SetRootDir(folder);
    scan.SetFileMask("*.*");
    std::string foundFolder;
    platform::DirEntry found;
    scan.FoundFileProc = [&](rtl::TComponent*, vornix::TkqvFileScan*, const vornix::String& dir, void*,
                             const platform::DirEntry& entry) {
        if (entry.attributes & platform::kAttrDirectory) return false;
        foundFolder = dir;
        found = entry;
        return true;
    };
    scan.OnScanFile = [&](rtl::TObject*, const vornix::String&, vornix::Integer, vornix::Int64, vornix::Int64,
                          vornix::Int64) { s.SearchEntry(foundFolder, found); };
    scan.Scan();
    std::fflush(stdout);
    return errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "list") return List(args[1]);
    if (args.size() == 3 && args[0] == "extract") return Extract(args[1], args[2]);
    if (args.size() == 3 && args[0] == "search") return Search(args[1], args[2]);
    if (args.size() == 3 && args[0] == "search-files") return SearchFiles(args[1], args[2]);
    std::fprintf(stderr,
                 "usage: vzip-bench-tool list ARCHIVE | extract ARCHIVE DIR | search ARCHIVE PHRASE | "
                 "search-files FOLDER PHRASE\n");
    return 2;
}
