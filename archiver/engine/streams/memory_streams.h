#pragma once
// Streams over a block of memory: the growable memory stream and the archive
// comment built on it.
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/engine/streams/stream32.h"
#include "rtl/types.h"

namespace vornix {

class TCustomMemoryStream32 : public TStream32 {
public:
    // min(count, Size - Position) bytes; 0 when Position or count is
    // negative or nothing is left.
    int64_t Read(void* buffer, int64_t count) override;
    // Sets the position (from the start, the current position or the end)
    // without bounds checks; reading or writing there decides what happens.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

    const uint8_t* Memory() const { return memory_; }

protected:
    uint8_t* memory_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

class TMemoryStream32 : public TCustomMemoryStream32 {
public:
    // Growth steps of the block.
    static constexpr int64_t kMemoryDelta = 8192;

    TMemoryStream32() = default;
    ~TMemoryStream32() override;

    // Grows the block to Position + count and copies; a gap left by seeking
    // beyond the end reads as zeros. A negative count or position writes
    // nothing. A block that cannot grow raises EStreamError ("Out of memory
    // while expanding memory stream").
    int64_t Write(const void* buffer, int64_t count) override;
    // Reallocates; a position beyond the new size moves to the end. New bytes
    // read as zeros.
    void SetSize(int64_t newSize) override;

    int64_t Capacity() const { return capacity_; }
    // Frees the block; Size and Position 0.
    void Clear();
    // Source from position 0, its size taken over, all of it read.
    virtual void LoadFromStream(TStream32& source);
    // A missing or unreadable file loads nothing.
    virtual void LoadFromFile(const std::string& fileName);

protected:
    // Rounds a positive request other than the current size up to the growth
    // step; returns the block of that capacity (null for 0).
    virtual uint8_t* Realloc(int64_t& newCapacity);
    void SetCapacity(int64_t newCapacity);

private:
    int64_t capacity_ = 0;
};

// The archive comment of a zip, with whether it was edited since a reader
// loaded it from the archive.
class TMainCommentStream : public TMemoryStream32 {
public:
    TMainCommentStream() = default;

    bool Changed = false;
    // Where in the archive the comment was loaded from.
    int64_t CommentPos = 0;

    // The whole comment (at most 65535 bytes, what a zip can hold); the
    // position is left at 0.
    void GetComment(std::string& text, rtl::Word& len);
    // False for no text, or when nothing changes (the comment was not edited
    // and `text` equals it). Otherwise the comment becomes `text`, Changed is
    // set and the result says whether every byte was taken.
    bool SetComment(const void* text, rtl::Word len);
    bool SetComment(std::string_view text) {
        return SetComment(text.data() ? text.data() : "", rtl::Word(std::min<size_t>(text.size(), 0xFFFF)));
    }
    // False only when `text` is byte for byte the comment.
    bool IsChanged(const void* text, rtl::Word len) const;

    // The comment from its start (as much as `count` allows); rewinds.
    int64_t Read(void* buffer, int64_t count) override;
    // As the memory stream; a non-empty write marks the comment edited.
    int64_t Write(const void* buffer, int64_t count) override;
    // Loads the comment from an archive: empties, notes the source position
    // in CommentPos, copies, clears Changed and rewinds.
    int64_t CopyFrom(TStream32& source, int64_t count) override;
    // The comment is only loaded through CopyFrom.
    void LoadFromStream(TStream32&) override {}
    void LoadFromFile(const std::string&) override {}
};

}  // namespace vornix
