#pragma once
// What one archive format brings to the archiver: the archive types it
// claims, the lister's catalogue of each, how to make its reader and writer
// components, and what those can do. The reader factory, the tester, the
// search and the window's commands ask the registry (format_registry.h) for
// these instead of keeping lists of their own, so a new format is its folder
// plus one registration line in registered_formats.cpp.
#include <functional>
#include <vector>

#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/detect/added_types.h"
#include "archiver/formats/lister/lister_walk.h"
#include "rtl/types.h"

namespace rtl {
class TComponent;
}

namespace vornix {

class TUnBase;
class TZipCommon;

// One archive type the lister can walk and how to make its catalogue.
struct TFormatWalker {
    TArcType type;
    TListWalkerFactory factory;
};

struct TFormatDescriptor {
    // The name the format goes by in lists and the type filter ("ZIP", "ARJ").
    rtl::String ListName;
    // Every archive type the format claims, its self-extracting and
    // multi-part forms included.
    TArcTypeSet Types;
    // The lister's catalogue of each type it can walk.
    std::vector<TFormatWalker> Walkers;

    // ---- Reading -----------------------------------------------------------
    // A new reader component under `owner` (null: the caller owns it); empty
    // where the format is only listed.
    std::function<TUnBase*(rtl::TComponent* owner)> NewReader;
    // The component name the window gives its reader ("UnZip1").
    rtl::String ReaderName;
    TArcTypeSet Extract;  // types the window extracts with the reader
    TArcTypeSet Test;     // types the tester reads with it
    TArcTypeSet Search;   // types the search looks inside
    TArcTypeSet SearchOpens;  // of those, the ones the search opens with the reader
    // The reader asks for passwords (its entries may be encrypted).
    bool AsksPasswords = false;
    // The reader asks for the first, next and last disk of a spanned set and
    // whether to go on past a damaged header.
    bool AsksDisks = false;
    // The reader keeps the archive comment in a buffer as large as the
    // lister's.
    bool ReadsComment = false;
    // Types whose archives may run over several volumes, and how the later
    // volumes are named.
    TArcTypeSet Volumes;
    rtl::String VolumeNaming;

    // ---- Writing -----------------------------------------------------------
    // A new writer component under `owner`; empty where the format is read
    // only.
    std::function<TZipCommon*(rtl::TComponent* owner)> NewWriter;
    rtl::String WriterName;  // the window's component name ("Zip1")
    TArcTypeSet Create;  // types the writer makes and adds to
    TArcTypeSet Change;  // types whose existing archives take adds and deletes
    // The ciphers the writer encrypts with (empty: it does not encrypt).
    std::vector<TEncryptionMethod> Ciphers;

    // The names the method column shows, by method code, where they are a
    // plain list (the built-in formats name theirs in pack_globals).
    std::vector<rtl::String> MethodNames;
    // Formats added at run time only: the display name of their one type and
    // how to recognise an archive of it from its first bytes (the built-in
    // types are recognised by the engine's detection).
    rtl::String TypeName;
    TArcTypeRecogniser Recognise;
};

}  // namespace vornix
