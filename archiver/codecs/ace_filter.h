#pragma once
// The output stage of ACE 2.0's blocked mode: what the LZ77 stage produces
// passes through here before it reaches the owner's writer. A type code in
// the stream switches the mode for the bytes that follow it:
//  - plain: bytes pass unchanged;
//  - delta (distance d, length n): the next n bytes hold d interleaved
//    columns one after another (column k is every d-th byte from byte k),
//    each column as differences from its previous byte (the first from 0);
//    after the n bytes the stage is plain again;
//  - exe: an E8 (call) byte, and with the E9 variant also an E9 (jump)
//    byte, whose four operand bytes lie inside the exe span carries an
//    absolute target; the operand becomes target - (its offset in the entry
//    + 5) again, little-endian, and the scan goes on behind the operand.
//    The span runs to the next type code or the entry's end.
// The LZ77 window keeps the bytes as coded; only the output is undone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archiver/codecs/inflate64.h"

namespace vornix {

class AceFilter {
public:
    enum class Result { Ok, WriteFailed, InvalidData };

    explicit AceFilter(EntryWindowWriter& writer) : writer_(writer) {}

    // Mode switches; each first ends the span before it. A delta region cut
    // short by a switch or by the entry's end is invalid data.
    Result Plain();
    Result Delta(unsigned distance, uint32_t length);
    Result Exe(bool withE9);
    Result Take(const uint8_t* data, size_t n);
    Result Finish();

private:
    enum class Mode { Plain, Delta, Exe };
    Result EndSpan();
    Result Emit(const uint8_t* data, size_t n);
    Result TakeExe(const uint8_t* data, size_t n);

    EntryWindowWriter& writer_;
    Mode mode_ = Mode::Plain;
    uint64_t offset_ = 0;  // entry offset of the next byte handed to the writer
    // delta
    unsigned deltaDistance_ = 0;
    uint32_t deltaLength_ = 0;
    std::vector<uint8_t> region_;
    // exe
    bool withE9_ = false;
    std::vector<uint8_t> held_;  // undecided tail: an opcode and part of its operand
};

}  // namespace vornix
