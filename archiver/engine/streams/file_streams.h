#pragma once
// Streams over operating-system files. Opening never raises: a failed open
// leaves Handle() negative (with the last OS error set) and every caller
// tests for that and reports the file itself.
#include <string>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

// The open-mode words the components pass around. Access sits in the low
// bits; the sharing bits are accepted and ignored, since Linux has no
// mandatory share locks.
namespace file_mode {
inline constexpr rtl::Word kCreate = 0xFFFF;  // create or truncate, read/write
inline constexpr rtl::Word kOpenRead = 0x0000;
inline constexpr rtl::Word kOpenWrite = 0x0001;
inline constexpr rtl::Word kOpenReadWrite = 0x0002;
inline constexpr rtl::Word kShareDenyWrite = 0x0020;
inline constexpr rtl::Word kShareDenyNone = 0x0040;
}  // namespace file_mode

class THandleStream32 : public TStream32 {
public:
    // Takes over `handle` (closed when the stream is freed); -1 for none.
    explicit THandleStream32(int handle);
    ~THandleStream32() override;

    int Handle() const { return handle_; }

    // A device failure raises EReadError (the OS error is kept); after a
    // non-empty read the bytes read come off *BytesLeftRef and
    // OnReadProgress(this) is called, when that is set.
    int64_t Read(void* buffer, int64_t count) override;
    // Reads up to `count` bytes at `pos` as Read does (failure, progress),
    // but by position: the handle's own position stays where it was. Fewer
    // bytes than asked only at the end of the file; 0 for a negative `pos`.
    int64_t ReadAtPosition(int64_t pos, void* buffer, int64_t count);
    // Stops short on failure and leaves the OS error set.
    int64_t Write(const void* buffer, int64_t count) override;
    // -1 on failure.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // Truncates or extends to newSize and leaves the position there; raises
    // rtl::EOSError on failure.
    void SetSize(int64_t newSize) override;
    // Closes the handle; a failing close (late write errors of some file
    // systems) raises EWriteError.
    void Finish() override;

protected:
    // The plain read loop without progress.
    int64_t ReadHandle(void* buffer, int64_t count);
    // Closes without raising; false when close reported an error.
    bool CloseHandle();

    int handle_ = -1;
};

class TFileStream32 : public THandleStream32 {
public:
    // Mode file_mode::kCreate creates or truncates `fileName`; any other mode
    // opens it with the access in its low bits (0 read, 1 write, 2 both).
    TFileStream32(const std::string& fileName, rtl::Word mode);

    const std::string& FileName() const { return fileName_; }

protected:
    // Wraps a descriptor the caller opened.
    TFileStream32(int handle, std::string fileName);

    std::string fileName_;
};

// The descriptor for `fileName` opened with `mode` as TFileStream32 does;
// -1 and the last OS error on failure.
int OpenFileHandle(const std::string& fileName, rtl::Word mode);

}  // namespace vornix
