// Stored names, text fields, tar headers and DOS dates come from archives;
// none of the routines that read them may crash or read past their input,
// and the output block routine must never write past a caller's memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archiver/engine/files/oem_codepage.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/component/zip_common.h"

namespace {

class BytesStream : public vornix::TStream32 {
public:
    explicit BytesStream(std::string d) : d_(std::move(d)) {}
    int64_t Read(void* b, int64_t n) override {
        int64_t k = pos_ >= int64_t(d_.size()) ? 0 : std::min<int64_t>(n, int64_t(d_.size()) - pos_);
        if (k > 0) std::memcpy(b, d_.data() + pos_, size_t(k));
        pos_ += k;
        return k;
    }
    int64_t Write(const void*, int64_t n) override { return n; }
    int64_t Seek(int64_t o, vornix::TSeekOrigin) override { return pos_ = o < 0 ? 0 : o; }
    int64_t Size() override { return int64_t(d_.size()); }
    void SetSize(int64_t) override {}

private:
    std::string d_;
    int64_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    std::string s(reinterpret_cast<const char*>(data), size);

    for (int cp : {850, 437}) {
        std::string u = OemToUtf8(s, cp);
        if (Utf8ToOem(u, cp) != s) __builtin_trap();  // both pages are one-to-one
        Utf8ToOem(s, cp);
    }
    NormalizePathDelimiters(s);
    OemToAnsiName(s, true, 850);
    AnsiToArchiveName(s, true, 437);
    DotPosition(s);
    IsUncPath(s);
    String rest = s, head;
    SplitAtDelimiter(rest, ", ", head);

    rtl::Integer pos = 0;
    String field;
    while (pos < rtl::Integer(size)) {
        rtl::Integer before = pos;
        ReadTextField(data, rtl::Integer(size), pos, field);
        if (pos == before) ++pos;
    }

    if (size >= 512) {
        IsTarHeader(data);
        TarHeaderChecksum(data);
    }
    if (size >= 10) IsBzip2Header(data);
    if (size >= 4) {
        uint32_t v;
        std::memcpy(&v, data, 4);
        DosDateTimeToDateTime(v);
        TMethodNameFacts facts;
        facts.AesRealMethod = uint16_t(v >> 16);
        for (int t = 0; t < kArcTypeCount; ++t) MethodNameFor(TArcType(t), v & 0xFFFF, uint16_t(v >> 16), facts);
    }

    BytesStream in(s);
    int64_t off = 0;
    String z;
    for (int i = 0; i < 8 && off < int64_t(size); ++i) ReadZStringAt(in, off, z);

    // LF -> CR LF into a caller buffer smaller than the expansion.
    TZipCommon c;
    c.AsciiTranslation = true;
    c.OutputKind = output_kind::kMemory;
    std::vector<uint8_t> mem(size + 1);
    c.SetOutputMemory(mem.data(), int64_t(size));
    std::vector<uint8_t> buf(data, data + size);
    c.WriteToOutput(nullptr, buf.data(), 32, rtl::Integer(size), 1);
    return 0;
}
