#include "archiver/codecs/msb_bits.h"

namespace vornix {

void MsbBitReader::Refill() {
    // Keep at least 32 bits ahead so a 24-bit field never needs a second
    // refill; the hold never exceeds 56 bits.
    while (bits_ <= 48) {
        uint8_t b = 0;
        if (reader_.Available() || reader_.Fill()) {
            b = *reader_.Data();
            reader_.Consume(1);
        } else {
            ++padding_;
        }
        hold_ = (hold_ << 8) | b;
        bits_ += 8;
    }
    if (bits_ < 64) hold_ &= (uint64_t(1) << bits_) - 1;
}

}  // namespace vornix
