// Stored names: how a full source name becomes the name an entry is stored
// under (StoredDirNames), and the folders the names are taken from.
#include <cctype>

#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/writer/writer_base.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// An empty prefix counts as no match. StoredNameOf relies on that: with DefaultDir unset, the test
// on it fails and SpecDir gets its turn.
bool StartsWith(const String& s, const String& prefix) {
    return !prefix.empty() && s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A FileSpec line as a path: without its scan prefix, '\' read as '/'.
String SpecLinePath(const String& line) {
    String s = line;
    if (!s.empty() && (s[0] == '<' || s[0] == '>' || s[0] == '|')) s.erase(0, 1);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The folder above `folder` (which ends with a separator), with a trailing
// separator; the root stays the root.
String ParentFolder(const String& folder) {
    // The trailing separators go first, or the path would be cut at its own end: "/a/b/" becomes
    // "/a/b" and then "/a/".
    String t = folder;
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    if (t == "/") return t;
    return rtl::ExtractFilePath(t);
}

// Drops a drive ("C:") in front, and the server and share of a UNC-like name
// ("//server/share/rest" keeps "/rest").
String WithoutDrive(const String& name) {
    // The cast keeps bytes above 127 from reaching isalpha as negative values, which is undefined
    // behaviour.
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return name.substr(2);
    if (IsUncPath(name)) {
        // The search starts behind the two leading slashes. For "//srv/pub/a.txt" the server ends
        // at 5 and the share at 9, which leaves "/a.txt"; a name that stops at the server or share
        // gives an empty string.
        const size_t server = name.find('/', 2);
        if (server == String::npos) return String();
        const size_t share = name.find('/', server + 1);
        return share == String::npos ? String() : name.substr(share);
    }
    return name;
}

}  // namespace

String SpecFolderOf(const rtl::TStrings& fileSpec) {
    for (int i = 0; i < fileSpec.Count(); ++i) {
        if (rtl::Trim(fileSpec[i]).empty()) continue;
        const String folder = rtl::ExtractFilePath(SpecLinePath(fileSpec[i]));
        return folder.empty() ? String() : ParentFolder(folder);
    }
    return String();
}

String CommonFolderOf(const rtl::TStrings& fileSpec) {
    String common;
    bool first = true;
    for (int i = 0; i < fileSpec.Count(); ++i) {
        if (rtl::Trim(fileSpec[i]).empty()) continue;
        const String folder = rtl::ExtractFilePath(SpecLinePath(fileSpec[i]));
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        size_t n = 0;
        while (n < common.size() && n < folder.size() && common[n] == folder[n]) ++n;
        // The common part is cut back to a whole folder. "/a/bc/" against "/a/bd/" agrees on 4
        // characters, and the last separator before that point leaves "/a/". A line without a
        // folder empties the result for good, since `first` is already false.
        const size_t cut = common.rfind('/', n == 0 ? 0 : n - 1);
        common = n == 0 || cut == String::npos ? String() : common.substr(0, cut + 1);
    }
    return common;
}

String TCustomCClass::StoredNameOf(const String& fullName) const {
    const String root = RootDir.empty() ? String() : AddTrailingBackslash(RootDir);
    switch (StoredDirNames) {
        case TStoredDirNames::sdNone: {
            if (!fullName.empty() && fullName.back() == '/') {
                // A folder entry keeps its own name.
                const String folder = RemoveTrailingBackslash(fullName);
                // The separator was stripped to find the last name and is put back because it
                // marks the entry as a folder.
                return rtl::ExtractFileName(folder) + "/";
            }
            return rtl::ExtractFileName(fullName);
        }
        case TStoredDirNames::sdAbsolute:
            return fullName;
        case TStoredDirNames::sdAbsoluteNoDrv:
            return WithoutDrive(fullName);
        case TStoredDirNames::sdAbsoluteNoRoot: {
            String s = WithoutDrive(fullName);
            if (!s.empty() && s[0] == '/') s.erase(0, 1);
            return s;
        }
        case TStoredDirNames::sdRelative:
            // A name outside the root is stored in full.
            return StartsWith(fullName, root) ? fullName.substr(root.size()) : fullName;
        case TStoredDirNames::sdRelativeStoreStart: {
            // The root's own name stays in front: with root "/a/b/", "/a/b/c.txt" is stored as
            // "b/c.txt", where sdRelative gives "c.txt".
            const String parent = root.empty() ? String() : ParentFolder(root);
            return StartsWith(fullName, parent) ? fullName.substr(parent.size()) : fullName;
        }
        case TStoredDirNames::sdExplorer_Auto:
        case TStoredDirNames::sdExplorer_UserDefineDefaultDir: {
            const String base = DefaultDir.empty() ? String() : AddTrailingBackslash(DefaultDir);
            if (!root.empty() && !base.empty() && root == base)
                return StartsWith(fullName, root) ? fullName.substr(root.size()) : fullName;
            // DefaultDir is tried before SpecDir, so a name under both is shortened by DefaultDir.
            if (StartsWith(fullName, base)) return fullName.substr(base.size());
            const String spec = SpecDir.empty() ? String() : AddTrailingBackslash(SpecDir);
            return StartsWith(fullName, spec) ? fullName.substr(spec.size()) : fullName;
        }
    }
    return fullName;
}

// The result is left in EntryFileName, where FoundFile and QueueFile pick it up.
bool TCustomCClass::SetEntryName(const String& name) {
    EntryFileName = StoredNameOf(name);
    return true;
}

}  // namespace vornix
