#pragma once
// ACE decompression: ACE 1.0's LZ77 with Huffman-coded symbols and ACE 2.0's
// blocked mode (its LZ77 variant plus the delta, exe, sound and picture
// modes). One decoder serves one archive run: the entries of a solid archive
// continue the dictionary and the models the previous entry left.
#include <cstdint>
#include <memory>

#include "archiver/codecs/inflate64.h"

namespace vornix {

// The compression type of an ACE file header's technical information.
enum class TAceCompression : uint8_t {
    acStored = 0,
    acLz77 = 1,    // ACE 1.0
    acBlocked = 2, // ACE 2.0
};

// A blocked-mode entry switched to a mode this decoder does not build.
inline constexpr int kEntryUnsupportedMode = -7;

class TAceDecoder {
public:
    TAceDecoder();
    ~TAceDecoder();
    TAceDecoder(const TAceDecoder&) = delete;
    TAceDecoder& operator=(const TAceDecoder&) = delete;

    // Decodes one entry: reads entry.PackedSize bytes through callbacks.read
    // and hands entry.UnpackedSize bytes to callbacks.write (the owner keeps
    // the CRC). `dictionaryBits` comes from the technical information (10 to
    // 22); `solid` continues the previous entry's state, otherwise the state
    // starts afresh. Status as the other entry decoders: kEntryOk,
    // kEntryInputEnded, kEntryInvalidData, kEntryWriteFailed, kEntryCancelled,
    // and kEntryUnsupportedMode for a blocked entry using a mode not built
    // here. Dictionary bits outside 10 to 22 give kEntryInvalidData before
    // anything is allocated. The CRC at callbacks.crc starts at all ones;
    // ACE stores it without the final inversion. A stored entry of a solid
    // archive joins the dictionary as well.
    bool DecodeEntry(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, TAceCompression type,
                     unsigned dictionaryBits, bool solid, int* status = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vornix
