#include "archiver/engine/scan/name_selection.h"

#include <algorithm>

#include "archiver/engine/scan/file_masks.h"
#include "archiver/engine/component/zip_common.h"

namespace vornix {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Names and masks reach us with either separator (stored names after their
// conversion, masks as users typed them); they are compared in one form.
String Unified(std::string_view s) {
    String out(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

String FileNameOf(std::string_view path) {
    const size_t p = path.find_last_of("\\/:");
    return String(p == std::string_view::npos ? path : path.substr(p + 1));
}

String WithTrailingSeparator(String dir) {
    if (!dir.empty() && !IsSeparator(dir.back())) dir += '/';
    return dir;
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A selection item without wildcards names one stored name exactly; one
// with them is a mask, compared ignoring case throughout.
bool SameText(std::string_view a, std::string_view b, bool fold) {
    return fold ? FoldName(Unified(a)) == FoldName(Unified(b)) : Unified(a) == Unified(b);
}

bool HasDot(std::string_view s) { return s.find('.') != std::string_view::npos; }

void FireExcluded(TZipCommon& owner, std::string_view name) {
    if (owner.OnExcludeFile) owner.OnExcludeFile(&owner, String(name));
}

bool HasMask(const rtl::TStrings& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (!list[i].empty()) return true;
    return false;
}

}  // namespace

String ExtractDirOf(std::string_view path) {
    const size_t p = path.find_last_of("\\/:");
    if (p == std::string_view::npos) return {};
    if (path[p] == ':') return String(path.substr(0, p + 1));
    if (p == 0) return {};
    // A drive root keeps its separator: "C:\" names a folder, "C:" does not.
    if (p == 2 && path[1] == ':') return String(path.substr(0, 3));
    return String(path.substr(0, p));
}

bool MatchesWithDot(std::string_view name, std::string_view mask) {
    const String n = Unified(name);
    const String m = Unified(mask);
    if (MatchesMask(n, m)) return true;
    const bool nameDot = HasDot(n), maskDot = HasDot(m);
    if (nameDot && maskDot) return false;
    return MatchesMask(nameDot ? n : n + ".", maskDot ? m : m + ".");
}

bool MatchesNameList(const rtl::TStrings& list, std::string_view name, std::string_view folder,
                     std::string_view fileName) {
    for (int i = 0; i < list.Count(); ++i) {
        const String& mask = list[i];
        if (mask.empty()) continue;
        if (ExtractDirOf(mask).empty()) {
            if (MatchesWithDot(fileName, mask)) return true;
        } else {
            if (MatchesWithDot(name, mask)) return true;
            if (!folder.empty() && MatchesWithDot(folder, mask)) return true;
        }
    }
    return false;
}

bool IsEntrySelected(TZipCommon& owner, std::string_view name, const rtl::TStrings& fileSpec, bool recurseDirs,
                     const rtl::TStrings& excludeSpec) {
    if (name.empty() || !HasMask(fileSpec)) return false;
    const String nameDir = WithTrailingSeparator(ExtractDirOf(name));
    const String fileName = FileNameOf(name);

    // The exclusion does not depend on the mask, so it is decided once.
    const bool excluded = recurseDirs ? MatchesNameList(excludeSpec, name, ExtractDirOf(name), fileName)
                                      : MatchesNameList(excludeSpec, name, name, name);
    if (excluded) {
        FireExcluded(owner, name);
        return false;
    }

    for (int i = 0; i < fileSpec.Count(); ++i) {
        const String& written = fileSpec[i];
        if (written.empty()) continue;
        const bool fold = HasWildcards(written);
        if (SameText(written, name, fold)) return true;
        // A leading separator anchors the mask at the archive's root: it is
        // matched against the whole name even when recursing, so "/a.txt"
        // selects the root's a.txt and not docs/a.txt.
        const size_t lead = written.find_first_not_of("\\/");
        if (lead == String::npos) continue;
        const bool anchored = lead > 0;
        const String mask = written.substr(lead);
        // Anchored, a name stored with separators in front of it (absolute
        // paths from some tools) is read from its first folder on.
        const std::string_view rooted =
            anchored ? name.substr(std::min(name.find_first_not_of("\\/"), name.size())) : name;
        if (anchored && SameText(mask, rooted, fold)) return true;
        const String maskDir = WithTrailingSeparator(ExtractDirOf(mask));
        std::string_view subject = rooted;
        if (!recurseDirs) {
            if (!SameText(anchored ? WithTrailingSeparator(ExtractDirOf(rooted)) : nameDir, maskDir, fold)) continue;
        } else if (maskDir.empty() && !anchored) {
            subject = fileName;
        }
        // The mask stays as the caller wrote it: appending its "." for good
        // would make "a*" miss "a.txt" once any name without a dot had been
        // tried, and selection would depend on the order of the entries.
        if (MatchesWithDot(subject, mask)) return true;
    }
    return false;
}

bool IsNameSelected(TZipCommon& owner, std::string_view name, const rtl::TStrings& fileSpec,
                    const rtl::TStrings& excludeSpec) {
    const String unified = Unified(name);
    for (int i = 0; i < fileSpec.Count(); ++i) {
        const String& mask = fileSpec[i];
        if (mask.empty()) continue;
        const String text = HasDot(mask) && !HasDot(unified) ? unified + "." : unified;
        if (!MatchesMask(text, Unified(mask))) continue;
        for (int j = 0; j < excludeSpec.Count(); ++j) {
            const String& ex = excludeSpec[j];
            if (!ex.empty() && MatchesMask(text, Unified(ex))) {
                FireExcluded(owner, name);
                return false;
            }
        }
        return true;
    }
    return false;
}

}  // namespace vornix
