#pragma once
// The zip repair: walks the local headers of a damaged zip in file order and
// copies every entry whose data holds up, byte for byte, into a new zip with
// a fresh central directory. Nothing of the damaged file's own directory is
// trusted; an entry's lengths come from its local header, its ZIP64 field, or
// the data descriptor found behind its data.
//
// Stored and deflated entries are checked against their CRC (and length);
// encrypted entries, and methods this walk cannot decode, are copied when
// their lengths hold inside the file. Entries that fail are dropped and
// reported.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/types.h"

namespace vornix::vendorzip {

// Random access to the damaged file.
class TRepairSource {
public:
    virtual ~TRepairSource() = default;
    virtual int64_t Size() const = 0;
    // Reads exactly `count` bytes at `pos`; false when they are not there.
    virtual bool ReadAt(int64_t pos, void* buffer, size_t count) = 0;
};

class TMemoryRepairSource : public TRepairSource {
public:
    TMemoryRepairSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int64_t Size() const override { return int64_t(size_); }
    bool ReadAt(int64_t pos, void* buffer, size_t count) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// What became of one local header met on the walk.
struct TRepairEntry {
    std::string Name;
    bool Kept = false;
    // Why it was dropped: 107 CRC (or length) mismatch, 109 data that does
    // not decode, 502 lengths that run past the file.
    rtl::Integer Status = 0;
};

struct TRepairResult {
    // 0 done, 519 no local header anywhere, 502 none survived, 517 aborted,
    // 505 the output could not be written.
    rtl::Integer Code = 0;
    std::vector<TRepairEntry> Entries;
    int64_t Written = 0;
};

// Writes the output's bytes in order; false stops the repair (505).
using TRepairSink = std::function<bool(const void* data, size_t count)>;
// Looked at between entries: true stops the repair (517).
using TRepairCancel = std::function<bool()>;
// Called per entry as it is decided.
using TRepairReport = std::function<void(const TRepairEntry& entry)>;

struct TRepairLimits {
    // Values at or above these go to ZIP64 records (tests lower them).
    uint64_t Zip64SizeLimit = 0xFFFFFFFFull;
    uint64_t Zip64CountLimit = 0xFFFFull;
};

TRepairResult RepairZip(TRepairSource& source, const TRepairSink& sink, const TRepairCancel& cancel = {},
                        const TRepairReport& report = {}, const TRepairLimits& limits = {});

// The repair from file to file: written to a temporary file beside `target`
// and renamed onto it only when the repair succeeded. `source` is never
// written; a target that is the source itself is refused (999).
TRepairResult RepairZipFile(const std::string& source, const std::string& target, const TRepairCancel& cancel = {},
                            const TRepairReport& report = {});

}  // namespace vornix::vendorzip
