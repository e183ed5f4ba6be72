/*
 * Builds the file names of archive volumes and numbered parts by text work alone, without looking
 * at the disk. VolumeStartFor reads a letter and the next counter from an archive name, and
 * GetVolumeNameFor turns such a pair back into a name through VolumeExtension. RAR names of the
 * ".partN.rar" kind bypass the letter and counter. Split zip sets and decoder parts have their own
 * naming functions. Extensions are looked for only after the last '/', so dots in folder names do
 * not count.
 */
#include "archiver/engine/detect/volume_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vornix {

namespace {

bool IsRar(TArcType t) { return t == TArcType::atRar || t == TArcType::atRarExe; }

// Position of the file-name part in `name`.
size_t FileNameStart(std::string_view name) {
    // Only '/' separates folders here; a name ending in it has an empty file-name part.
    size_t slash = name.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The extension without its dot, taken from the last dot of the file name.
std::string_view ExtOf(std::string_view name) {
    const size_t start = FileNameStart(name);
    const size_t dot = name.find_last_of('.');
    // A last dot before `start` belongs to a folder, as in "v1.2/file".
    if (dot == std::string_view::npos || dot < start) return {};
    return name.substr(dot + 1);
}

}  // namespace

TVolumeStart VolumeStartFor(TArcType type, std::string_view archiveFile) {
    TVolumeStart r;
    const char* defaultExt = nullptr;
    switch (type) {
        case TArcType::atAce: r.Letter = 'C'; defaultExt = "Ace"; break;
        case TArcType::atArj: r.Letter = 'a'; defaultExt = "Arj"; break;
        case TArcType::atJar:
        case TArcType::atJarExe: r.Letter = 'j'; defaultExt = "Jar"; break;
        case TArcType::atRar:
        case TArcType::atRarExe: r.Letter = 'q'; defaultExt = "Rar"; break;
        default: return r;
    }
    r.Applies = true;
    r.Counter = 0;
    // An empty name leaves the counter at 0 for every type that applies, ARJ included.
    if (archiveFile.empty()) return r;
    std::string_view ext = ExtOf(archiveFile);
    // The default extensions hold no digits, so a name without an extension takes the branch for
    // unnumbered archives.
    if (ext.empty()) ext = defaultExt;
    size_t digits = 0;
    while (digits < ext.size() && std::isdigit(static_cast<unsigned char>(ext[ext.size() - 1 - digits]))) ++digits;
    if (digits == 0) {
        r.Counter = (type == TArcType::atArj || type == TArcType::atArjExe) ? 1 : 0;
        return r;
    }
    // For "a03" the letter is 'a' and the counter 4. An all-digit extension works too: "001" gives
    // letter '0' and counter 2, which VolumeExtension turns into ".002".
    r.Letter = ext[0];
    // Volume numbers are small; more digits than an Integer holds count as
    // the largest number.
    int64_t v = 0;
    // Capping at every step keeps `v * 10` from overflowing however many digits there are.
    for (char c : ext.substr(ext.size() - digits)) v = std::min<int64_t>(v * 10 + (c - '0'), 1000000);
    r.Counter = rtl::Integer(v + 1);
    return r;
}

char RarVolumeLetter(char volumeLetter, rtl::Integer number) {
    // "q" is where a new set starts: its first hundred volumes are "r".
    const char first = volumeLetter == 'q' ? 'r' : volumeLetter;
    // From 'q', number 250 gives 't'; VolumeExtension adds the remaining 50 to make ".t50".
    // Negative numbers count as the first hundred.
    return char(first + (number < 0 ? 0 : number / 100));
}

std::string VolumeExtension(TArcType type, char volumeLetter, rtl::Integer number) {
    char letter = volumeLetter;
    if (IsRar(type)) {
        // The letter must be taken before the modulo drops the hundreds. Afterwards a RAR number
        // is below 100, so only other types reach the plain-number form, such as ".100".
        letter = RarVolumeLetter(volumeLetter, number);
        number %= 100;
    }
    if (number < 10) return fmt::format(".{}0{}", letter, number);
    if (number < 100) return fmt::format(".{}{}", letter, number);
    return fmt::format(".{}", number);
}

std::string StripFileExt(std::string_view name) {
    const size_t start = FileNameStart(name);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot < start) return std::string(name);
    return std::string(name.substr(0, dot));
}

// "name.partN.rar": the next volume of a set in RAR's newer naming is
// part N+1 with as many digits, whatever the counter says (the set may have
// been opened at any of its parts). Empty for other names.
static std::string NextRarPartName(std::string_view name) {
    // Matching is done on a lower-case copy of the file name, while the result is cut from `name`
    // to keep its case. Positions in the copy therefore need `start` added.
    const size_t start = FileNameStart(name);
    std::string lower(name.substr(start));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Ten characters is the length of ".part1.rar", the shortest name that can match.
    if (lower.size() < 10 || lower.compare(lower.size() - 4, 4, ".rar") != 0) return {};
    const size_t end = lower.size() - 4;
    size_t digits = 0;
    while (digits < end && std::isdigit(static_cast<unsigned char>(lower[end - 1 - digits]))) ++digits;
    // The limit of six digits keeps std::stol within range.
    if (digits == 0 || digits > 6 || end - digits < 5 || lower.compare(end - digits - 5, 5, ".part") != 0) return {};
    const size_t at = start + end - digits;
    const long next = std::stol(std::string(name.substr(at, digits))) + 1;
    // The width is a minimum: "part09" becomes "part10", and "part9" grows to "part10".
    std::string number = fmt::format("{:0{}d}", next, digits);
    return std::string(name.substr(0, at)) + number + std::string(name.substr(at + digits));
}

std::string GetVolumeNameFor(TArcType type, char volumeLetter, std::string_view name, rtl::Integer number) {
    if (name.empty() || number < 0) return {};
    if (IsRar(type)) {
        // A match ignores both `volumeLetter` and `number`, though a negative number has already
        // been refused.
        if (std::string part = NextRarPartName(name); !part.empty()) return part;
    }
    return StripFileExt(name) + VolumeExtension(type, volumeLetter, number);
}

std::string ZipVolumeName(rtl::Integer number, std::string_view name) {
    return StripFileExt(name) + fmt::format(".z{:02d}", number);
}

std::string NextVolumeName(std::string_view name, rtl::Integer& counter, bool lastIsArchive, rtl::Integer count) {
    // The caller's counter is advanced before the name is chosen, so it must be kept between
    // calls. Starting from 0 with `count` 3 and lastIsArchive set, the calls give .z01, .z02 and
    // then `name` itself.
    ++counter;
    if (lastIsArchive && counter >= count) return std::string(name);
    return ZipVolumeName(counter, name);
}

std::string MakeNumberedFileName(std::string_view name, rtl::Integer number, rtl::Integer style, bool shortName) {
    // Negative numbers are written as 0.
    const std::string num = fmt::format("{}", number < 0 ? 0 : number);
    const size_t digits = num.size();
    const size_t start = FileNameStart(name);
    const std::string_view folder = name.substr(0, start);
    const std::string_view file = name.substr(start);
    // The first dot is used here, unlike in StripFileExt: "a.tar.gz" splits into "a" and
    // ".tar.gz".
    const size_t dot = file.find('.');
    const std::string_view base = dot == std::string_view::npos ? file : file.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : file.substr(dot);

    std::string r(folder);
    if (style == 1) {
        // This return comes before any shortening, so `shortName` has no effect on a name without
        // an extension.
        if (ext.empty()) return std::string(name) + num;
        r += shortName ? base.substr(0, 8) : base;
        // The number takes the place of the extension's last characters;
        // the dot stays.
        const size_t keep = ext.size() > digits ? ext.size() - digits : 1;
        // ".uue" with 12 keeps ".u" and gives ".u12". When the number is as long as the extension
        // or longer, only the dot is kept.
        r += ext.substr(0, keep);
        r += num;
        return r;
    }
    // Any style other than 1 ends up here.
    if (shortName) {
        const size_t cut = digits < 8 ? 8 - digits : 0;
        // With number 12 the base may keep 6 characters, so "longname" becomes "longna12".
        r += base.substr(0, std::min(base.size(), cut));
    } else {
        // The number replaces as many characters as it has digits, so the length stays the same. A
        // base no longer than the number disappears: "a.uue" with 12 gives "12.uue".
        r += base.substr(0, base.size() > digits ? base.size() - digits : 0);
    }
    r += num;
    r += ext;
    return r;
}

}  // namespace vornix
