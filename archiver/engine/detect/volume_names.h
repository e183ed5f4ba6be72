#pragma once
// Names of the volumes of multi-volume archives and of numbered part files.
// Pure functions of their arguments; TZipCommon wraps them with its state.
#include <string>
#include <string_view>

#include "archiver/engine/component/arc_types.h"
#include "rtl/types.h"

namespace vornix {

// How a multi-volume type numbers its volumes, taken from the archive's
// name: the letter of the volume extensions and the counter of the next
// volume. Applies is false for types without numbered volumes.
struct TVolumeStart {
    bool Applies = false;
    char Letter = 0;
    rtl::Integer Counter = 0;
};
// "C" ACE, "a" ARJ, "j" JAR, "q" RAR (the letter before the first RAR
// volume letter). An extension ending in digits (a03, r05) gives its first
// character as the letter and the number + 1 as the counter; otherwise the
// counter is 1 for ARJ (arj is volume 0) and 0 for the others.
TVolumeStart VolumeStartFor(TArcType type, std::string_view archiveFile);

// The old-style RAR letter of volume `number`: the first hundred volumes use
// the letter after "q" (r00..r99) and every further hundred the next one
// (s00...). With a letter taken from an opened volume (r05, s12) that letter
// covers numbers 0..99. Depends on nothing but its arguments.
char RarVolumeLetter(char volumeLetter, rtl::Integer number);

// The extension (with its dot) of volume `number`: letter + two digits below
// 100, the plain number from 100 on. RAR types take the number modulo 100
// with the letter of RarVolumeLetter.
std::string VolumeExtension(TArcType type, char volumeLetter, rtl::Integer number);

// `name` without the extension of its file name (the text from the last dot
// of the file-name part; folders may hold dots too).
std::string StripFileExt(std::string_view name);

// "" for an empty name or a negative number; else the name without its
// extension plus VolumeExtension.
std::string GetVolumeNameFor(TArcType type, char volumeLetter, std::string_view name, rtl::Integer number);

// `name` with its extension replaced by ".z" and the number in at least two
// digits: a.z01 ... a.z99, a.z100.
std::string ZipVolumeName(rtl::Integer number, std::string_view name);

// The next part of a split zip set: counter + 1; when lastIsArchive and the
// counter reached `count`, the archive itself (the last part), else
// ZipVolumeName.
std::string NextVolumeName(std::string_view name, rtl::Integer& counter, bool lastIsArchive, rtl::Integer count);

// Numbered part names of the UU decoder. Style 0 puts the number at the end
// of the base name (part.uue, 7 -> par7.uue; with `shortName` the base is
// first cut to 8 characters less the digits, a shorter base is kept whole).
// Style 1 puts it at the end of the extension (part.uue, 7 -> part.uu7,
// 12 -> part.u12; with `shortName` the base is cut to 8 characters); a name
// without extension gets the number appended. The extension is the text from
// the first dot of the file-name part.
std::string MakeNumberedFileName(std::string_view name, rtl::Integer number, rtl::Integer style, bool shortName);

}  // namespace vornix
