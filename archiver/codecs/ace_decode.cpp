#include "archiver/codecs/ace_decode.h"

namespace vornix {

struct TAceDecoder::State {};

TAceDecoder::TAceDecoder() : state_(std::make_unique<State>()) {}
TAceDecoder::~TAceDecoder() = default;

bool TAceDecoder::DecodeEntry(const EntryDecodeCallbacks&, const EntryRecord&, TAceCompression, unsigned, bool,
                              int* status) {
    if (status) *status = kEntryInvalidData;
    return false;
}

}  // namespace vornix
