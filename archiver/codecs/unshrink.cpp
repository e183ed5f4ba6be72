/*
 * Rebuilds strings from LZW codes whose table is a tree: parent_ links a node to the string it
 * extends and suffix_ holds the byte it adds. Decode follows the links from a code down to its
 * first byte, stacking suffixes, then sends the string to the sink in reading order. Each data
 * code after the first also makes a node from the previous string and the new one's first byte
 * while the table has room. Codes widen only when the stream asks for it, and PartialClear decides
 * where the next node goes.
 */
#include "archiver/codecs/unshrink.h"

#include <vector>

namespace vornix {

namespace {

constexpr unsigned kFirstWidth = 9;
constexpr unsigned kMaxWidth = 13;
constexpr uint32_t kCodeCount = uint32_t(1) << kMaxWidth;
constexpr uint32_t kControlCode = 256;
constexpr uint32_t kFirstNode = 257;
constexpr uint16_t kFreeNode = 0xFFFF;

class Unshrinker {
public:
    Unshrinker(const EntryDecodeCallbacks& cb, const EntryRecord& entry)
        : cb_(cb),
          reader_(cb, entry),
          writer_(cb, entry),
          bits_(reader_),
          sink_(writer_, entry.UnpackedSize),
          parent_(kCodeCount, kFreeNode),
          suffix_(kCodeCount, 0),
          stack_(kCodeCount) {}

    int Run() {
        const int status = Decode();
        sink_.Flush();
        if (sink_.Failed()) return kEntryWriteFailed;
        return status;
    }

private:
    int Decode() {
        unsigned width = kFirstWidth;
        uint32_t nextFree = kFirstNode;
        int32_t prev = -1;
        while (sink_.Left() > 0) {
            if (sink_.Failed()) return kEntryWriteFailed;
            if (cb_.cancel && *cb_.cancel) return kEntryCancelled;
            uint32_t code;
            if (!bits_.Read(width, code)) return kEntryInputEnded;
            if (code == kControlCode) {
                uint32_t control;
                if (!bits_.Read(width, control)) return kEntryInputEnded;
                if (control == 1) {
                    if (width >= kMaxWidth) return kEntryInvalidData;
                    // The control code was still read at the old width; the next code is the first
                    // at the new one.
                    ++width;
                } else if (control == 2) {
                    nextFree = PartialClear();
                } else {
                    return kEntryInvalidData;
                }
                continue;
            }

            // The string of the code, last byte first, onto the stack.
            uint32_t c = code;
            bool repeatFirst = false;
            if (code >= kFirstNode && parent_[code] == kFreeNode) {
                // The node the previous code is about to make: its string
                // followed by that string's first byte.
                if (prev < 0 || code != nextFree) return kEntryInvalidData;
                // With prev 65 and nextFree 257, code 257 stands for the bytes 65 65; repeatFirst
                // puts out the second, as the node does not exist yet.
                c = uint32_t(prev);
                repeatFirst = true;
            }
            if (prev < 0 && c > 0xFF) return kEntryInvalidData;  // the first code is a byte
            size_t depth = 0;
            while (c >= kFirstNode) {
                if (parent_[c] == kFreeNode) return kEntryInvalidData;
                // A chain can loop: when a partial clear frees prev and the next node takes that
                // same code, the node becomes its own parent.
                if (depth >= stack_.size()) return kEntryStackOverflow;
                stack_[depth++] = suffix_[c];
                c = parent_[c];
            }
            if (c == kControlCode) return kEntryInvalidData;
            const uint8_t first = uint8_t(c);
            sink_.Put(first);
            while (depth > 0) sink_.Put(stack_[--depth]);
            if (repeatFirst) sink_.Put(first);

            if (prev >= 0 && nextFree < kCodeCount) {
                parent_[nextFree] = uint16_t(prev);
                suffix_[nextFree] = first;
                // Nodes that survived a partial clear are stepped over: with 259 still in use,
                // filling 258 moves on to 260 if that is free.
                do {
                    ++nextFree;
                } while (nextFree < kCodeCount && parent_[nextFree] != kFreeNode);
            }
            prev = int32_t(code);
        }
        return kEntryOk;
    }

    // Frees every node no other node hangs from; returns the lowest free
    // code. Children are found by a pass over the table, so a node with any
    // number of children is kept.
    uint32_t PartialClear() {
        // Children are marked before anything is freed, so only the present leaves go. In the
        // chain 257, 258, 259 just 259 is freed, and 258 stays although it has lost its child.
        std::vector<uint8_t> hasChild(kCodeCount, 0);
        for (uint32_t c = kFirstNode; c < kCodeCount; ++c) {
            const uint16_t p = parent_[c];
            if (p != kFreeNode && p >= kFirstNode) hasChild[p] = 1;
        }
        for (uint32_t c = kFirstNode; c < kCodeCount; ++c)
            if (!hasChild[c]) parent_[c] = kFreeNode;
        uint32_t next = kFirstNode;
        while (next < kCodeCount && parent_[next] != kFreeNode) ++next;
        return next;
    }

    const EntryDecodeCallbacks& cb_;
    EntryBlockReader reader_;
    EntryWindowWriter writer_;
    LsbBitReader bits_;
    EntryByteSink sink_;
    std::vector<uint16_t> parent_;
    std::vector<uint8_t> suffix_;
    std::vector<uint8_t> stack_;
};

}  // namespace

bool Unshrink(const EntryDecodeCallbacks& callbacks, const EntryRecord& entry, int* status) {
    Unshrinker decoder(callbacks, entry);
    const int s = decoder.Run();
    if (status) *status = s;
    return s == kEntryOk;
}

}  // namespace vornix
