/*
 * Walks the chain of id, size and data in a zip header's extra field and folds 64-bit sizes and
 * offsets back into 32-bit header fields plus separate high words. ParseZipExtraBytes works on
 * bytes in memory; TZipCommon::ParseZipExtraField feeds it from the stream and copies the outcome
 * into the component's state. The fixed header must be loaded before either runs, because its
 * marker values decide which ZIP64 values are taken. FindZipUnicodePath is a separate walk that
 * ends at the first version-1 name field.
 */
#include "archiver/engine/zip/zip_extra_fields.h"

#include <algorithm>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/component/zip_common.h"
#include "archiver/engine/zip/zip_records.h"

namespace vornix {

namespace {


// One 64-bit ZIP64 value read into a 32-bit header field and a high word.
// Returns false when the field data has run out.
bool TakeZip64Value(std::span<const uint8_t> field, size_t& pos, std::span<uint8_t> header, size_t fieldOffset,
                    rtl::Word& high, bool& tooLarge) {
    // Without the marker the ZIP64 data holds no value for this field, so pos stays put and the
    // next value is read from the same place.
    if (header.size() < fieldOffset + 4 || rtl::GetLE32(header.data() + fieldOffset) != kZip64Marker) return true;
    if (field.size() - pos < 8) return false;
    const uint64_t v = rtl::GetLE64(field.data() + pos);
    pos += 8;
    // For example, v = 0x123456789 leaves 0x23456789 in the header and 1 in high.
    rtl::PutLE32(header.data() + fieldOffset, uint32_t(v));
    high = rtl::Word(v >> 32);
    if ((v >> 48) != 0) tooLarge = true;
    return true;
}

}  // namespace

bool FindZipUnicodePath(std::span<const uint8_t> data, TZipUnicodePath& out) {
    constexpr uint16_t kUnicodePath = 0x7075;
    size_t pos = 0;
    while (data.size() - pos >= 4) {
        const uint16_t id = rtl::GetLE16(data.data() + pos);
        const size_t declared = rtl::GetLE16(data.data() + pos + 2);
        pos += 4;
        // A size past the end leaves no way to find a following field, so the search stops here.
        if (declared > data.size() - pos) return false;
        // The five bytes are the version and the CRC-32; the rest is the name, so a declared size
        // of 9 gives four name bytes.
        if (id == kUnicodePath && declared >= 5 && data[pos] == 1) {
            out.NameCrc = rtl::GetLE32(data.data() + pos + 1);
            out.Name.assign(reinterpret_cast<const char*>(data.data() + pos + 5), declared - 5);
            return true;
        }
        pos += declared;
    }
    return false;
}

bool ParseZipExtraBytes(std::span<const uint8_t> data, rtl::Integer kind, std::span<uint8_t> header,
                        TZipExtraResult& out) {
    out = TZipExtraResult{};
    const bool central = kind == kExtraCentral;
    size_t pos = 0;
    while (data.size() - pos >= 4) {
        const uint16_t id = rtl::GetLE16(data.data() + pos);
        const uint16_t declared = rtl::GetLE16(data.data() + pos + 2);
        pos += 4;
        out.Words[0] = id;
        out.Words[1] = declared;
        const size_t left = data.size() - pos;
        const bool overrun = declared > left;
        // Clamping to what is left also keeps pos within data, so the unsigned subtraction in the
        // loop condition cannot wrap.
        const std::span<const uint8_t> field = data.subspan(pos, std::min<size_t>(declared, left));

        switch (id) {
            case zip_extra::kZip64: {
                size_t p = 0;
                const size_t unpackedAt = central ? TCentralHeaderRec::kUnpackedSizeOffset
                                                  : TLocalHeaderRec::kUnpackedSizeOffset;
                const size_t packedAt = central ? TCentralHeaderRec::kPackedSizeOffset
                                                : TLocalHeaderRec::kPackedSizeOffset;
                // The order matters: values are stored unpacked, packed, offset, with unmarked
                // ones left out. If only the packed size is marked, the first eight bytes are the
                // packed size.
                if (TakeZip64Value(field, p, header, unpackedAt, out.Words[3], out.TooLarge) &&
                    TakeZip64Value(field, p, header, packedAt, out.Words[2], out.TooLarge) && central)
                    TakeZip64Value(field, p, header, TCentralHeaderRec::kLocalOffsetOffset, out.Words[4],
                                   out.TooLarge);
                break;
            }
            case zip_extra::kStrongCrypt: {
                out.StrongCryptExtra.Clear();
                out.StrongCryptExtra.SetU16(0, id);
                out.StrongCryptExtra.SetU16(2, declared);
                // Eight bytes fill the 12-byte record behind id and size; a longer field is cut.
                std::copy_n(field.data(), std::min<size_t>(field.size(), 8), out.StrongCryptExtra.bytes + 4);
                out.HasStrongCryptExtra = true;
                break;
            }
            case zip_extra::kHighSizes: {
                const size_t want = central ? 6 : 4;
                // Packed size comes first here, unlike in ZIP64. Only whole words are taken: five
                // bytes of a central field fill Words[2] and Words[3].
                for (size_t w = 0; w * 2 + 2 <= std::min(want, field.size()); ++w)
                    out.Words[2 + w] = rtl::GetLE16(field.data() + w * 2);
                break;
            }
            case zip_extra::kWinZipAes: {
                out.AesExtra.Clear();
                out.AesExtra.SetU16(0, id);
                out.AesExtra.SetU16(2, declared);
                std::copy_n(field.data(), std::min<size_t>(field.size(), 7), out.AesExtra.bytes + 4);
                out.HasAesExtra = true;
                break;
            }
            default:
                break;
        }
        pos += field.size();
        if (overrun) break;
    }
    // A field cut short does not count as failure; only a value above 48 bits does.
    return !out.TooLarge;
}

bool TZipCommon::ParseZipExtraField(TStream32& stream, Integer length, Word (&words)[5], Integer kind) {
    ClearExtraState();
    for (auto& w : words) w = 0;
    if (length <= 0) return true;
    std::vector<uint8_t> data(size_t(std::min<Integer>(length, 0xFFFF)));
    const int64_t got = stream.Read(data.data(), int64_t(data.size()));
    // After a short or failed read the parse runs on the bytes that did arrive.
    data.resize(got > 0 ? size_t(got) : 0);

    TZipExtraResult r;
    std::span<uint8_t> header = kind == kExtraCentral ? std::span<uint8_t>(CentralHeader.bytes)
                                                      : std::span<uint8_t>(LocalHeader.bytes);
    const bool ok = ParseZipExtraBytes(data, kind, header, r);
    ExtraField = data;
    std::copy(std::begin(r.Words), std::end(r.Words), words);
    AesExtra = r.AesExtra;
    StrongCryptExtra = r.StrongCryptExtra;
    HasAesExtra = r.HasAesExtra;
    HasStrongCryptExtra = r.HasStrongCryptExtra;
    // The last field's id and size are what ExtraId reports, whichever array
    // the caller handed in.
    if (&words[0] != &ExtraWords[0]) {
        ExtraWords[0] = r.Words[0];
        ExtraWords[1] = r.Words[1];
    }
    // The results are already stored at this point, so the caller's words are filled even when
    // false is returned.
    if (!ok) ReportArchiveError(GetArchiveFile(), EntryFileName, "0", errors::kMaxFileSize);
    return ok;
}

}  // namespace vornix
