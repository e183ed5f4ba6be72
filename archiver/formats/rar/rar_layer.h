#pragma once
// The decoding layer the RAR reader drives: open a set of volumes, read the
// next header, process the entry (test, extract into a data sink, or skip),
// close. It answers with the codes of the published UnRAR interface (10-22)
// so the reader keeps one error table; underneath is libarchive with its
// RAR 4 and RAR 5 readers, reading through our streams.
//
// The library only decodes: it never opens, names, writes or deletes a
// file. Every volume is one of our streams, given in order before the first
// header is read (the library takes no volume once it has started).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

namespace rar_code {
inline constexpr int kOk = 0;
inline constexpr int kEndArchive = 10;
inline constexpr int kNoMemory = 11;
inline constexpr int kBadData = 12;
inline constexpr int kBadArchive = 13;
inline constexpr int kUnknownFormat = 14;
inline constexpr int kOpenError = 15;
inline constexpr int kCreateError = 16;
inline constexpr int kCloseError = 17;
inline constexpr int kReadError = 18;
inline constexpr int kWriteError = 19;
inline constexpr int kSmallBuffer = 20;
inline constexpr int kBrokenChain = 21;
inline constexpr int kMissingPassword = 22;
}  // namespace rar_code

// The engine error a layer code stands for; 0 for codes without one.
rtl::Integer RarCodeToEngineError(int code);

enum class TRarOperation : uint8_t { Skip, Test, Extract };

struct TRarLayerHeader {
    std::string Name;  // UTF-8, '/' separated
    int64_t UnpackedSize = -1;
    bool Folder = false;
    bool Link = false;       // a symbolic or hard link
    bool HardLink = false;   // a hard link; LinkTarget names an earlier entry
    std::string LinkTarget;  // the link's target, as stored
    bool Encrypted = false;  // as far as the library can tell
};

// A volume as the library sees it: `Stream` from `Start` on.
struct TRarVolumeInput {
    TStream32* Stream = nullptr;
    int64_t Start = 0;
};

class TRarLayer {
public:
    TRarLayer();
    ~TRarLayer();
    TRarLayer(const TRarLayer&) = delete;
    TRarLayer& operator=(const TRarLayer&) = delete;

    int Open(const std::vector<TRarVolumeInput>& volumes);
    int ReadHeader(TRarLayerHeader& header);
    // Hands the entry's data to `sink` for Test and Extract; a sink that
    // returns false cancels the entry (kWriteError when it failed to write,
    // see CancelledBySink). Skip reads nothing out.
    int ProcessFile(TRarOperation op, const std::function<bool(const uint8_t*, size_t)>& sink);
    void Close();
    // The library's own words for the last failure, for diagnostics.
    std::string LastMessage() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The UTF-8 names of every entry of one volume in the library's order, for
// the catalogue of RAR 4 names kept in Unicode form. Empty when the
// library cannot read the volume.
std::vector<std::string> RarLibraryNames(TStream32& volume, int64_t start);

}  // namespace vornix
