#pragma once
// The format folders the archiver knows. A new format adds its folder with a
// descriptor (format_descriptor.h) and one line here and one in
// registered_formats.cpp; nothing else in the engine, the lister, the tester,
// the search or the window changes.
#include <vector>

#include "archiver/formats/format_descriptor.h"

namespace vornix {

// Each format folder's descriptors.
std::vector<TFormatDescriptor> ZipFormats();   // zip/: zip and jar, every form
std::vector<TFormatDescriptor> CabFormats();   // cab/: cabinets and cabinet sets
std::vector<TFormatDescriptor> TextFormats();  // text/: uuencoded and Base64 files
std::vector<TFormatDescriptor> GzipFormats();  // gzip/: gzip, compress, pack, bzip2, MsGZ
std::vector<TFormatDescriptor> LhaFormats();   // lha/: LHA and LZH, plain and self-extracting
std::vector<TFormatDescriptor> RarFormats();   // rar/: RAR 1.5-5, plain, self-extracting and sets
std::vector<TFormatDescriptor> TarFormats();   // tar/: tar archives of every dialect
std::vector<TFormatDescriptor> ArcFormats();   // arc/: ARC and PAK, plain and self-extracting
std::vector<TFormatDescriptor> ZooFormats();   // zoo/: ZOO
std::vector<TFormatDescriptor> HaFormats();    // ha/: HA (catalogue only)
std::vector<TFormatDescriptor> ArjFormats();   // arj/: ARJ, single and multi-volume
std::vector<TFormatDescriptor> BhFormats();    // bh/: BH, plain and self-extracting
std::vector<TFormatDescriptor> AceFormats();   // ace/: ACE 1.0 and 2.0, plain, self-extracting and sets

// Every format folder's descriptors together, in the order above.
std::vector<TFormatDescriptor> BuiltInFormats();

// The lister catalogues of every built-in format.
std::vector<TFormatWalker> BuiltInListWalkers();

}  // namespace vornix
