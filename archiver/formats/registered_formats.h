#pragma once
// The format folders the archive components know. A new format adds its
// folder and one line per table here and in registered_formats.cpp; nothing
// else in the engine or the lister changes.
#include <vector>

#include "archiver/engine/component/arc_types.h"
#include "archiver/formats/lister/lister_walk.h"

namespace vornix {

// One archive type the lister can walk and how to make its catalogue.
struct TFormatWalker {
    TArcType type;
    TListWalkerFactory factory;
};

// Each format folder's catalogues.
std::vector<TFormatWalker> ZipListWalkers();   // zip/: jar and zip, every form
std::vector<TFormatWalker> CabListWalkers();   // cab/: cabinets and cabinet sets
std::vector<TFormatWalker> TextListWalkers();  // text/: uuencoded and Base64 files
std::vector<TFormatWalker> GzipListWalkers();  // gzip/: gzip, compress, pack, bzip2, MsGZ
std::vector<TFormatWalker> LhaListWalkers();   // lha/: LHA and LZH, plain and self-extracting
std::vector<TFormatWalker> RarListWalkers();   // rar/: RAR 1.5-5, plain, self-extracting and sets
std::vector<TFormatWalker> TarListWalkers();   // tar/: tar archives of every dialect
std::vector<TFormatWalker> ArcListWalkers();   // arc/: ARC and PAK, plain and self-extracting
std::vector<TFormatWalker> ZooListWalkers();   // zoo/: ZOO
std::vector<TFormatWalker> HaListWalkers();    // ha/: HA (catalogue only)
std::vector<TFormatWalker> ArjListWalkers();   // arj/: ARJ, single and multi-volume
std::vector<TFormatWalker> BhListWalkers();    // bh/: BH, plain and self-extracting
std::vector<TFormatWalker> AceListWalkers();   // ace/: ACE 1.0 and 2.0, plain, self-extracting and sets

// Every format folder's catalogues together.
std::vector<TFormatWalker> BuiltInListWalkers();

}  // namespace vornix
