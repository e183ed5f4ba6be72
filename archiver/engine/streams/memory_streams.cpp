/*
 * Keeps stream data in one heap block and specialises it for an editable archive comment. Memory,
 * size and position sit in the base class, while the growable class owns the block and tracks its
 * capacity separately from the size. Growth passes from Write or SetSize through SetCapacity to
 * Realloc, which throws before any of these fields change. The comment class routes its edits
 * through Write to maintain the Changed flag and rewinds after its operations.
 */
#include "archiver/engine/streams/memory_streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/streams/file_streams.h"
#include "rtl/texts.h"

namespace vornix {

namespace {

// Falls back to a fixed English text when the message resource yields nothing.
[[noreturn]] void RaiseOutOfMemory() {
    std::string text = rtl::LoadStr(errors::kStreamOutOfMemory);
    throw rtl::EStreamError(text.empty() ? "Out of memory while expanding memory stream" : text);
}
}  // namespace

// ---- TCustomMemoryStream32 ---------------------------------------------------------

int64_t TCustomMemoryStream32::Read(void* buffer, int64_t count) {
    // Seek does no bounds checks, so a position before the start or past the end has to be caught
    // here, before it becomes a pointer offset.
    if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, memory_ + position_, size_t(n));
    position_ += n;
    return n;
}

int64_t TCustomMemoryStream32::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: position_ = offset; break;
        case TSeekOrigin::soCurrent: position_ += offset; break;
        case TSeekOrigin::soEnd: position_ = size_ + offset; break;
    }
    return position_;
}

// ---- TMemoryStream32 ---------------------------------------------------------------

TMemoryStream32::~TMemoryStream32() { std::free(memory_); }

// Works out the final capacity, passes it back through newCapacity and returns the block, leaving
// the fields to SetCapacity. A request for 8193 bytes becomes 16384, while one equal to the
// current size stays exact, which lets SetSize(Size()) trim the spare room.
uint8_t* TMemoryStream32::Realloc(int64_t& newCapacity) {
    if (newCapacity > 0 && newCapacity != size_) {
        if (newCapacity > std::numeric_limits<int64_t>::max() - kMemoryDelta) RaiseOutOfMemory();
        // The mask rounds correctly only because kMemoryDelta is a power of two.
        newCapacity = (newCapacity + (kMemoryDelta - 1)) & ~(kMemoryDelta - 1);
    }
    if (newCapacity == capacity_) return memory_;
    if (newCapacity <= 0) {
        std::free(memory_);
        return nullptr;
    }
    if (uint64_t(newCapacity) > std::numeric_limits<size_t>::max()) RaiseOutOfMemory();
    // A failed realloc leaves the old block valid, and memory_ still points to it when the
    // exception leaves, so the existing data survives.
    void* p = std::realloc(memory_, size_t(newCapacity));
    if (!p) RaiseOutOfMemory();
    return static_cast<uint8_t*>(p);
}

void TMemoryStream32::SetCapacity(int64_t newCapacity) {
    memory_ = Realloc(newCapacity);
    capacity_ = memory_ ? newCapacity : 0;
}

int64_t TMemoryStream32::Write(const void* buffer, int64_t count) {
    if (position_ < 0 || count <= 0) return 0;
    // Checked before the addition, since signed overflow in position_ + count would be undefined.
    if (count > std::numeric_limits<int64_t>::max() - position_) RaiseOutOfMemory();
    const int64_t end = position_ + count;
    if (end > size_) {
        if (end > capacity_) SetCapacity(end);
        // Whatever lies between the old end and the write position reads as
        // zeros, never as left-over heap.
        if (position_ > size_) std::memset(memory_ + size_, 0, size_t(position_ - size_));
        size_ = end;
    }
    std::memcpy(memory_ + position_, buffer, size_t(count));
    position_ = end;
    return count;
}

void TMemoryStream32::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    const int64_t oldPosition = position_;
    const int64_t oldSize = size_;
    // The block is resized before size_ is updated, so a failed allocation leaves the stream as it
    // was.
    SetCapacity(newSize);
    if (newSize > oldSize) std::memset(memory_ + oldSize, 0, size_t(newSize - oldSize));
    size_ = newSize;
    if (oldPosition > newSize) position_ = newSize;
}

void TMemoryStream32::Clear() {
    SetCapacity(0);
    size_ = 0;
    position_ = 0;
}

void TMemoryStream32::LoadFromStream(TStream32& source) {
    source.SetPosition(0);
    const int64_t count = source.Size();
    SetSize(count);
    // ReadBuffer throws if the source delivers less than its reported size; by then the old
    // content has been replaced.
    if (count > 0) source.ReadBuffer(memory_, count);
}

void TMemoryStream32::LoadFromFile(const std::string& fileName) {
    TFileStream32 file(fileName, file_mode::kOpenRead | file_mode::kShareDenyWrite);
    if (file.Handle() >= 0) LoadFromStream(file);
}

// ---- TMainCommentStream ------------------------------------------------------------

void TMainCommentStream::GetComment(std::string& text, rtl::Word& len) {
    // The cap keeps the length within the 16-bit len, so a longer stream is returned cut off.
    const int64_t n = std::min<int64_t>(size_, 0xFFFF);
    if (n > 0) text.assign(reinterpret_cast<const char*>(memory_), size_t(n));
    else text.clear();
    len = rtl::Word(n);
    position_ = 0;
}

bool TMainCommentStream::IsChanged(const void* text, rtl::Word len) const {
    if (int64_t(len) != size_) return true;
    // The length test comes first, so memcmp is never asked to compare an empty block.
    return len > 0 && std::memcmp(text, memory_, len) != 0;
}

bool TMainCommentStream::SetComment(const void* text, rtl::Word len) {
    if (!text) return false;
    // Once Changed is set the comparison is skipped, and even an identical text is stored again.
    if (!Changed && !IsChanged(text, len)) return false;
    Clear();
    const int64_t n = Write(text, len);
    // An emptied comment is an edit too, though no byte was written.
    Changed = true;
    position_ = 0;
    return n == int64_t(len);
}

// Ignores the current position: two reads of 10 bytes both return the first 10, so the comment
// cannot be fetched in pieces.
int64_t TMainCommentStream::Read(void* buffer, int64_t count) {
    int64_t n = 0;
    if (count > 0 && size_ > 0) {
        n = std::min(count, size_);
        std::memcpy(buffer, memory_, size_t(n));
    }
    position_ = 0;
    return n;
}

int64_t TMainCommentStream::Write(const void* buffer, int64_t count) {
    const int64_t n = TMemoryStream32::Write(buffer, count);
    if (n > 0) Changed = true;
    return n;
}

int64_t TMainCommentStream::CopyFrom(TStream32& source, int64_t count) {
    Clear();
    CommentPos = source.Position();
    const int64_t n = TMemoryStream32::CopyFrom(source, count);
    // The inherited copy loop calls the overridden Write, which marks the comment edited; loading
    // is no edit, so the flag is cleared afterwards.
    Changed = false;
    position_ = 0;
    return n;
}

}  // namespace vornix
