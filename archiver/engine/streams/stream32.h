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
//
// Beside the data the base carries what the owning component hooks into a
// copy: the cancel flag the copy loops poll, the bytes-left counter, the
// per-block progress event, and the move hooks of the temporary output.
#include <cstdint>
#include <functional>
#include <string>

#include "rtl/exceptions.h"

namespace vornix {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A 64-bit offset handed to a stream that only keeps 32-bit ones.
class ERangeError : public rtl::Exception {
public:
    ERangeError() : rtl::Exception("Range check error") {}
};

class TStream32;

// Sender is the stream being worked on (or the source a coding stream is
// reading from).
using TStreamNotify = std::function<void(TStream32* sender)>;
// The owner's MoveTempToArchive: target, temporary file, same file system.
using TStreamMoveHook =
    std::function<void(TStream32* sender, const std::string& target, const std::string& temp, bool sameVolume)>;
// The owner's OnTmpFileMoveBegin; the handler may cancel the move.
using TStreamMoveBeginHook =
    std::function<void(TStream32* sender, const std::string& target, bool& cancel, const std::string& temp)>;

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

    // Reads up to `count` bytes at `pos`; 0 for a position outside the
    // stream, so probes of untrusted offsets never seek past the end.
    int64_t ReadAt(int64_t pos, void* buffer, int64_t count) {
        if (pos < 0 || count <= 0) return 0;
        const int64_t size = Size();
        if (pos >= size) return 0;
        Seek(pos, TSeekOrigin::soBeginning);
        return Read(buffer, count < size - pos ? count : size - pos);
    }

    void ReadBuffer(void* buffer, int64_t count) {
        if (count > 0 && Read(buffer, count) != count) throw rtl::EReadError("Stream read error");
    }
    void WriteBuffer(const void* buffer, int64_t count) {
        if (count > 0 && Write(buffer, count) != count) throw rtl::EWriteError("Stream write error");
    }

    // Copies `count` bytes from `source` at its position; 0 means all of it
    // from its start. Works in 128 KiB blocks, lets the window breathe before
    // each and stops at the next block once the cancel flag is set. A short
    // read or write raises (EReadError / EWriteError). Returns the bytes
    // copied.
    virtual int64_t CopyFrom(TStream32& source, int64_t count);
    // Calls BlockProgressEvent(sender) when one is set; the coding streams
    // call it once per block.
    virtual void DoProgress(TStream32* sender);

    // ---- Hooks the owning component fills -----------------------------------
    TStreamNotify ProgressEvent;        // copied into BlockProgressEvent by CopyFrom
    bool* ActiveCancelRef = nullptr;    // the flag the running copy polls
    TStreamNotify BlockProgressEvent;
    bool* CancelRef = nullptr;          // the owner's cancel flag, or none
    int64_t* BytesLeftRef = nullptr;    // the owner's bytes-left counter, or none
    TStreamNotify OnReadProgress;       // after every non-empty read of a file stream
    TStreamMoveHook MoveHook;
    TStreamMoveBeginHook MoveBeginHook;
    TStreamNotify MoveEndHook;

protected:
    // The copy loop of CopyFrom with another block size; `copyHooks` copies
    // ProgressEvent into BlockProgressEvent first.
    int64_t CopyInBlocks(TStream32& source, int64_t count, int64_t blockSize, bool copyHooks);
};

// Up to `count` bytes at `pos` of a source; fewer at its end, 0 when
// nothing can be read there. The header walks of the formats read through
// this, so they can run over a stream, a lister's window or fuzz input.
using TReadAt = std::function<int64_t(int64_t pos, void* buffer, int64_t count)>;
// The TReadAt of `stream`: a seek and a read; 0 when the seek fails.
TReadAt StreamReadAt(TStream32& stream);

}  // namespace vornix
