#pragma once
// The stream every engine component reads archives from and writes entries
// to. Positions and sizes are 64-bit. The concrete streams (files, memory,
// temporary output, the coding streams) derive from this base.
//
// Contract: Read returns the bytes read, fewer than asked only at the end of
// the data; a failing device raises rtl::EReadError. Write returns the bytes
// written; a failure (a full disk, a device error) ends the write short and
// leaves the mapped OS error in platform::GetLastOsError(), so a caller can
// tell a full disk from other trouble. ReadBuffer and WriteBuffer raise
// rtl::EReadError / rtl::EWriteError on any shortfall.
#include <cstdint>

#include "rtl/exceptions.h"

namespace vornix {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream32 {
public:
    TStream32() = default;
    virtual ~TStream32() = default;
    TStream32(const TStream32&) = delete;
    TStream32& operator=(const TStream32&) = delete;

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;
    virtual void SetSize(int64_t newSize) = 0;
    virtual int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    virtual void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    // Makes everything written durable (flush and close for files); raises
    // rtl::EWriteError when that fails. Destructors never throw, so a stream
    // whose last bytes matter is finished explicitly before it is freed.
    virtual void Finish() {}

    void ReadBuffer(void* buffer, int64_t count) {
        if (count > 0 && Read(buffer, count) != count) throw rtl::EReadError("Stream read error");
    }
    void WriteBuffer(const void* buffer, int64_t count) {
        if (count > 0 && Write(buffer, count) != count) throw rtl::EWriteError("Stream write error");
    }
};

}  // namespace vornix
