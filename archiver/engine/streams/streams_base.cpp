// The block copy shared by every stream of the engine.
#include <algorithm>
#include <memory>

#include "archiver/engine/streams/stream32.h"
#include "platform/hooks.h"

namespace vornix {

namespace {
constexpr int64_t kCopyBlock = 131072;
}  // namespace

int64_t TStream32::CopyFrom(TStream32& source, int64_t count) { return CopyInBlocks(source, count, kCopyBlock, true); }

void TStream32::DoProgress(TStream32* sender) {
    if (BlockProgressEvent) BlockProgressEvent(sender);
}

// Moves data through one buffer with ReadBuffer and WriteBuffer, so a shortfall on either side
// leaves as an exception, while a cancel returns normally with a smaller count. At a block size of
// 131072, 300000 bytes go as 131072, 131072 and 37856.
int64_t TStream32::CopyInBlocks(TStream32& source, int64_t count, int64_t blockSize, bool copyHooks) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (copyHooks) BlockProgressEvent = ProgressEvent;
    if (count <= 0) return 0;
    bool notCancelled = false;
    // Without an owner's flag the loop polls a local one that stays false, which spares it a null
    // test.
    bool* cancel = CancelRef ? CancelRef : &notCancelled;
    ActiveCancelRef = cancel;
    // The local flag must not outlive this call through ActiveCancelRef.
    struct Restore {
        TStream32* self;
        ~Restore() { self->ActiveCancelRef = self->CancelRef; }
    } restore{this};

    const int64_t block = std::min(count, blockSize);
    std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(block));
    int64_t done = 0;
    while (count > 0 && !*cancel) {
        const int64_t n = std::min(block, count);
        platform::ProcessMessages();
        // Tested again because the flag may be set while messages are processed; the block is then
        // not read.
        if (*cancel) break;
        source.ReadBuffer(buffer.get(), n);
        WriteBuffer(buffer.get(), n);
        done += n;
        count -= n;
    }
    return done;
}

// The returned function holds a reference, so the stream must outlive it, and each call moves the
// stream's position.
TReadAt StreamReadAt(TStream32& stream) {
    return [&stream](int64_t pos, void* buffer, int64_t count) -> int64_t {
        if (stream.Seek(pos, TSeekOrigin::soBeginning) != pos) return 0;
        const int64_t n = stream.Read(buffer, count);
        return n > 0 ? n : 0;
    };
}

}  // namespace vornix
