/*
 * File-system helpers and small text readers for the archive code. Existence and attribute
 * questions with wildcards go through FindFirst, while the folder tests use stat directly. Several
 * of the changing operations store the reason for a failure as the platform's last error, so
 * callers should read it before doing anything else. The text readers take an explicit offset or
 * the current stream position, and those given an offset seek first and move that offset on
 * themselves.
 */
#include "archiver/engine/files/pack_files.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archiver/engine/files/pack_paths.h"
#include "platform/files.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// Brackets alone do not count, so "a[1].zip" is looked up as a literal name.
bool HasWildcards(const String& s) { return s.find_first_of("*?") != String::npos; }

bool FindFirst(const String& path, uint32_t& attr) {
    String name = rtl::ExtractFileName(path);
    if (!HasWildcards(name)) {
        attr = platform::GetFileAttributes(path);
        return attr != platform::kInvalidFileAttributes;
    }
    // Only the last component is matched as a pattern; the folder is taken literally. A bare
    // "*.zip" has no folder and searches the current one.
    String folder = rtl::ExtractFileDir(path);
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDir(folder.empty() ? "." : folder, entries)) return false;
    // The first match in listing order wins. With FNM_PERIOD a leading dot must be written out, so
    // "*" does not find ".profile".
    for (const auto& e : entries)
        if (fnmatch(name.c_str(), e.name.c_str(), FNM_PERIOD) == 0) {
            attr = e.attributes;
            return true;
        }
    return false;
}

}  // namespace

bool FileOrDirExists(const String& path) {
    uint32_t attr;
    return !path.empty() && FindFirst(path, attr);
}

bool FindFileAttributes(const String& path, Integer& attr) {
    uint32_t a = 0;
    // On failure the caller's attr is left untouched.
    if (path.empty() || !FindFirst(path, a)) return false;
    attr = Integer(a);
    return true;
}

// Follows links, so a link to a folder counts here, unlike in IsDirTreeEmpty.
bool DirExists(const String& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWriteableFile(const String& path) {
    uint32_t a = platform::GetFileAttributes(path);
    if (a == platform::kInvalidFileAttributes) return false;
    // Judged by attributes alone, without opening the file. The archive bit is not in the mask, so
    // a file carrying just that bit passes.
    return (a & (platform::kAttrDirectory | platform::kAttrReadOnly | platform::kAttrSystem |
                 platform::kAttrHidden)) == 0;
}

bool IsDirTreeEmpty(const String& folder) {
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDir(folder, entries)) return false;
    for (const auto& e : entries) {
        // A plain folder: a real folder with no read-only, hidden or system
        // bit. The archive bit is left out of the test: folders here carry
        // it whenever nobody cleared it, which says nothing about content.
        if (e.isSymlink || (e.attributes & ~uint32_t(platform::kAttrArchive)) != platform::kAttrDirectory)
            return false;
        // Goes depth first, and the first piece of content or unlistable folder ends the whole
        // walk with false.
        if (!IsDirTreeEmpty(JoinPath(folder, e.name))) return false;
    }
    return true;
}

bool ForceDirPath(const String& path) {
    if (path.empty()) return false;
    if (DirExists(path)) return true;
    String full = path;
    // A relative path is made absolute so that the walk below starts at the root.
    if (full[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        full = JoinPath(cwd, path);
    }
    // Each level from the first separator on.
    for (size_t p = full.find('/', 1); ; p = full.find('/', p + 1)) {
        // For "/a/b/c" the separators at 2 and 4 give "/a" and "/a/b", and the final npos gives
        // the whole path.
        String level = full.substr(0, p);
        // EEXIST is no error, as another process may create the level between the test and mkdir.
        // Other failures are recorded, but the walk goes on.
        if (!level.empty() && !DirExists(level) && mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
        if (p == String::npos) break;
    }
    // This test alone decides the result, whatever happened at the single levels.
    return DirExists(path);
}

String GetSystemTempDir() {
    String t = platform::DefaultTempFolder();
    return t.empty() ? t : AddTrailingBackslash(t);
}

// Changes the folder of the whole process, so relative paths used elsewhere then resolve
// differently. A name without a folder changes nothing and succeeds.
bool SetCurrentDirOfFile(const String& name) {
    String dir = rtl::ExtractFileDir(name);
    if (dir.empty()) return true;
    if (chdir(dir.c_str()) != 0) {
        platform::SetLastOsErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool SetFileAttr(const String& name, Integer attr) { return platform::SetFileAttributes(name, uint32_t(attr)); }

namespace {
bool PlainDelete(const String& name) {
    uint32_t a = platform::GetFileAttributes(name);
    // The outcome of clearing the bit is not tested; the unlink below decides.
    if (a != platform::kInvalidFileAttributes && (a & platform::kAttrReadOnly))
        platform::SetFileAttributes(name, a & ~platform::kAttrReadOnly);
    if (unlink(name.c_str()) != 0) {
        platform::SetLastOsErrorFromErrno(errno, platform::IoDirection::Writing);
        return false;
    }
    return true;
}
}  // namespace

bool DeleteFileOrRecycle(const String& name, TDeleteOptions option) {
    if (option == TDeleteOptions::doAllowUndo) {
        struct stat st {};
        // Looks at the link itself, so a link whose target is gone still counts as present and can
        // go to the trash.
        if (lstat(name.c_str(), &st) != 0) {
            platform::SetLastOsErrorFromErrno(errno);
            return false;
        }
        return platform::MoveToTrash(name);
    }
    return PlainDelete(name);
}

bool MoveOrCopyFile(const String& source, const String& target) {
    // A rename where possible; across file systems ReplaceFile copies, and
    // removes the source only once the copy is complete and in place.
    return platform::ReplaceFile(source, target);
}

void ReadZStringAt(TStream32& stream, int64_t& offset, String& s) {
    char buf[256];
    // The read below may run well past the text, so the stream position afterwards is not the end
    // of the string; continue from offset instead.
    stream.Seek(offset, TSeekOrigin::soBeginning);
    int64_t n = stream.Read(buf, sizeof buf);
    // A failed read is treated as no data, since a negative count would become a huge size below.
    if (n < 0) n = 0;
    const void* z = std::memchr(buf, 0, size_t(n));
    if (z) {
        s.assign(buf, size_t(static_cast<const char*>(z) - buf));
        // With "abc" and its zero at offset 100, the text is "abc" and offset becomes 104.
        offset += int64_t(s.size()) + 1;
    } else {
        s.assign(buf, size_t(n));
        offset += n;
    }
}

void ReadFixedString(TStream32& stream, Integer len, String& s) {
    s.clear();
    // A negative length would turn into an enormous buffer size.
    if (len <= 0) return;
    // Zero filling makes a short read end at the first byte not delivered, so the count returned
    // by Read is not needed.
    std::vector<char> buf(size_t(len), 0);
    stream.Read(buf.data(), len);
    size_t n = 0;
    while (n < buf.size() && buf[n] != 0) ++n;
    s.assign(buf.data(), n);
}

void ReadFixedStringAt(TStream32& stream, int64_t& offset, Integer len, String& s) {
    stream.Seek(offset, TSeekOrigin::soBeginning);
    ReadFixedString(stream, len, s);
    // Advances by the full field width: "ab" in a 12-byte field moves offset by 12, not by 2.
    offset += len;
}

}  // namespace vornix
