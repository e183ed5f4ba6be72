/*
 * Runs the lister over an archive and gathers its events into plain structs that a test can
 * compare with what other tools report. List is the usual way in: it wires the handlers to a
 * Listing, sets the archive and reads it, and the read fills the Listing through the callbacks. On
 * the peer side, python3 scripts print tab-separated lines that ParseOracle turns into the same
 * Entry type. Both sides use the same units, such as packed DOS times and attributes cut to 16
 * bits, so fields can be compared directly.
 */
#pragma once
// Test-side helpers of the lister suites: running TQuarvo over a file and
// collecting what its events said, and the peer listings (python3 zipfile,
// lsar -j) in the same shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/formats/lister/lister.h"
#include "platform/hooks.h"
#include "tests/support/test_support.h"

namespace listertest {

namespace fs = std::filesystem;

// Volume and offset are filled only from the lister; entries parsed from a peer keep the defaults
// there, so those two can't be compared.
struct Entry {
    std::string name;
    int64_t packed = 0;
    int64_t unpacked = 0;
    uint32_t crc = 0;
    uint32_t dos = 0;  // DOS date (high word) and time (low word)
    int method = 0;
    uint32_t attr = 0;  // low 16 bits of the external attributes
    bool encrypted = false;
    std::string volume;
    int64_t offset = 0;
};

// The flags and counters record which events fired and how often, so a test can tell an event that
// never came from one that carried zeros.
struct Listing {
    bool result = false;
    std::vector<Entry> entries;
    std::vector<int> errors;
    std::vector<std::string> errorFiles;
    std::vector<std::string> readFiles;  // OnReadFile
    bool totalsFired = false;
    int64_t unpackTotal = 0, packTotal = 0;
    int ratio = 0, numFiles = 0;
    int activates = 0, deactivates = 0, elapsed = 0;
    int corruptCalls = 0;
    bool headerEncrypted = false;
};

struct Options {
    bool showEmptyDirs = true;
    std::vector<std::string> fileSpec{"*.*"};
    std::vector<std::string> excludeSpec;
    bool recurse = true;
    // OnCorruptZipHeader: not assigned (-1), answers Cancel (1) or goes on (0).
    int corruptAnswer = -1;
    // OnNextVolume: not assigned (-1), refuses (1), grants (0).
    int nextVolumeAnswer = 0;
};

// Copies the lister's properties for the entry it is reporting, so it belongs inside OnRead. The
// attributes are masked because ParseOracle masks its own in the same way.
inline Entry Current(vornix::TQuarvo& q, rtl::Integer offset) {
    Entry e;
    e.name = q.EntryFileName;
    e.packed = q.PackedSize;
    e.unpacked = q.UnpackedSize;
    e.crc = q.EntryCrc;
    e.dos = rtl::DateTimeToDos(q.EntryDate);
    e.method = q.MethodCode;
    e.attr = uint32_t(q.EntryAttr) & 0xFFFF;
    e.encrypted = q.EntryEncrypted;
    e.volume = q.VolumeName;
    e.offset = offset;
    return e;
}

// Wires every event of `q` into `out`.
inline void Wire(vornix::TQuarvo& q, Listing& out, const Options& o = {}) {
    q.ShowEmptyDirs = o.showEmptyDirs;
    q.RecurseDirs = o.recurse;
    // Clearing first makes the options the whole filter; specs already held by the lister would
    // otherwise still count.
    q.FileSpec.Clear();
    for (auto& s : o.fileSpec) q.FileSpec.Add(s);
    q.ExcludeSpec.Clear();
    for (auto& s : o.excludeSpec) q.ExcludeSpec.Add(s);
    // The handlers keep references to both the lister and the Listing, so the two must stay alive
    // for as long as events can fire.
    q.OnRead = [&out, &q](rtl::TObject*, rtl::Integer offset, rtl::Integer) { out.entries.push_back(Current(q, offset)); };
    q.OnReadFile = [&out](rtl::TObject*, const std::string& n) { out.readFiles.push_back(n); };
    q.OnError = [&out](rtl::TObject*, const std::string& f, const std::string&, const std::string&, int code) {
        out.errors.push_back(code);
        out.errorFiles.push_back(f);
    };
    q.OnTotals = [&out](rtl::TObject*, int64_t u, int64_t p, int r, int n) {
        out.totalsFired = true;
        out.unpackTotal = u;
        out.packTotal = p;
        out.ratio = r;
        out.numFiles = n;
    };
    q.OnActivate = [&out](rtl::TObject*) { ++out.activates; };
    q.OnDeactivate = [&out](rtl::TObject*) { ++out.deactivates; };
    q.OnElapsedTime = [&out](rtl::TObject*, float) { ++out.elapsed; };
    if (o.corruptAnswer >= 0) {
        // The answer is copied into the handler because the options may be a temporary that is
        // gone by the time the lister asks. With -1 the event stays unassigned and the lister
        // follows its own course.
        const bool answer = o.corruptAnswer == 1;
        q.OnCorruptZipHeader = [&out, answer](rtl::TObject*, vornix::THeaderTypeState, bool& cancel) {
            ++out.corruptCalls;
            cancel = answer;
        };
    }
    if (o.nextVolumeAnswer >= 0) {
        const bool refuse = o.nextVolumeAnswer == 1;
        q.OnNextVolume = [refuse](rtl::TObject*, std::string&, rtl::Integer, bool, bool& cancel) { cancel = refuse; };
    }
}

inline Listing List(const fs::path& archive, const Options& o = {}) {
    vornix::TQuarvo q;
    Listing out;
    // The handlers are in place before the archive is set, so events fired from that point on are
    // recorded too.
    Wire(q, out, o);
    q.SetArchiveFile(archive.string());
    out.result = q.ReadArchive();
    out.headerEncrypted = q.HeaderEncrypted;
    return out;
}

// Returns void because ASSERT needs that. A failure ends only this helper, and the caller carries
// on unless it checks for fatal failures itself.
inline void RunOk(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input = {}) {
    auto r = testsupport::Run(argv, cwd, input);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

// Empty fields are kept, so a line always gives one field more than it has tabs: "a\t\tb" yields
// "a", "" and "b", and an empty line yields one empty field.
inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    f.push_back(cur);
    return f;
}

// Lines "name TAB packed TAB unpacked TAB crc TAB dos TAB method TAB attr TAB
// flags" printed by a python3 script into Entries.
inline std::vector<Entry> ParseOracle(const std::string& text) {
    std::vector<Entry> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only lines marked with "E" and a tab are entries; other output, such as a warning, is
        // passed over.
        if (line.rfind("E\t", 0) != 0) continue;
        auto f = SplitTabs(line.substr(2));
        // Short lines are dropped before the indexing below. A field that isn't a number still
        // throws from the conversions.
        if (f.size() < 8) continue;
        Entry e;
        e.name = f[0];
        e.packed = std::stoll(f[1]);
        e.unpacked = std::stoll(f[2]);
        e.crc = uint32_t(std::stoul(f[3]));
        e.dos = uint32_t(std::stoul(f[4]));
        e.method = std::stoi(f[5]);
        e.attr = uint32_t(std::stoul(f[6])) & 0xFFFF;
        // Bit 0 of the zip flags marks an encrypted entry, so flags of 9 count as encrypted and 8
        // do not.
        e.encrypted = (std::stoi(f[7]) & 1) != 0;
        out.push_back(e);
    }
    return out;
}

// Packs the date the way DOS does, with years counted from 1980 and seconds halved, so it compares
// directly with Entry::dos.
inline const char* kPythonZipList =
    "import zipfile,sys\n"
    "z=zipfile.ZipFile(sys.argv[1])\n"
    "for i in z.infolist():\n"
    "  y,mo,d,h,mi,s=i.date_time\n"
    "  dos=((y-1980)<<25)|(mo<<21)|(d<<16)|(h<<11)|(mi<<5)|(s//2)\n"
    "  print('E',i.filename,i.compress_size,i.file_size,i.CRC,dos,i.compress_type,i.external_attr&0xffff,"
    "i.flag_bits,sep='\\t')\n";

// python3's zipfile view of a zip.
inline std::vector<Entry> PythonZip(const fs::path& p) {
    auto r = testsupport::Run({"python3", "-c", kPythonZipList, p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ParseOracle(r.output);
}

// An error reported by lsar ends the script with a non-zero exit code, which LsarZip turns into a
// test failure. Folders get a trailing slash, and absent keys become 0.
inline const char* kLsarList =
    "import json,subprocess,sys\n"
    "args=['lsar','-j']+(['-p',sys.argv[2]] if len(sys.argv)>2 else [])+[sys.argv[1]]\n"
    "d=json.loads(subprocess.run(args,capture_output=True,check=True).stdout)\n"
    "if d.get('lsarError'): sys.exit('lsar error %s' % d['lsarError'])\n"
    "for e in d['lsarContents']:\n"
    "  n=e['XADFileName']+('/' if e.get('XADIsDirectory') else '')\n"
    "  print('E',n,e.get('XADCompressedSize',0),e.get('XADFileSize',0),e.get('ZipCRC32',0),"
    "e.get('ZipLocalDate',0),e.get('ZipCompressionMethod',0),e.get('ZipFileAttributes',0)&0xffffffff,"
    "e.get('ZipFlags',0),sep='\\t')\n";

// lsar's (unar) view of a zip; `password` for encrypted archives.
inline std::vector<Entry> LsarZip(const fs::path& p, const std::string& password = {}) {
    std::vector<std::string> argv{"python3", "-c", kLsarList, p.string()};
    // The script looks for a third argument to decide whether to pass -p, so an empty password
    // must add nothing.
    if (!password.empty()) argv.push_back(password);
    auto r = testsupport::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ParseOracle(r.output);
}

// Keeps prompts from blocking and from depending on the machine.
class QuietPrompter {
public:
    // Remembers the prompter that was active and puts it back on destruction. The installed one is
    // a member, so it is valid only while this object lives; nested instances must end in reverse
    // order.
    QuietPrompter() { previous_ = platform::SetPrompter(&prompter_); }
    ~QuietPrompter() { platform::SetPrompter(previous_); }

private:
    platform::HeadlessPrompter prompter_;
    platform::Prompter* previous_ = nullptr;
};

}  // namespace listertest
