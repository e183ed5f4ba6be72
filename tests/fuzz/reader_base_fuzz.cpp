// Entry names, masks and encryption headers come from archives. The reader
// base must select, check passwords and give CRC verdicts for any of them
// without reading or writing outside its buffers. The archive is the tests'
// own length-prefixed format, run in test mode (nothing is written).
//
// Input: masks, one per line (odd lines FileSpec, even lines ExcludeSpec),
// a zero byte, then the archive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archiver/engine/streams/memory_streams.h"
#include "tests/archiver/engine/reader/test_format_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view masks = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
    const std::string_view archive = split == std::string_view::npos ? input : input.substr(split + 1);

    testreader::TTestFormatReader reader;
    size_t line = 0;
    for (size_t pos = 0; pos <= masks.size() && !masks.empty();) {
        size_t end = masks.find('\n', pos);
        if (end == std::string_view::npos) end = masks.size();
        const std::string mask(masks.substr(pos, end - pos));
        (line++ % 2 == 0 ? reader.FileSpec : reader.ExcludeSpec).Add(mask);
        pos = end + 1;
    }
    if (reader.FileSpec.Empty()) reader.FileSpec.Add("*.*");
    reader.RecurseDirs = (size & 1) != 0;
    reader.Password = "secret";
    reader.Passwords.Add("pw");
    reader.PasswordAttempts = 1;
    reader.OnGetPassword = [](rtl::TObject*, const String&, String& password, TSeedKeyRecord&, TSeedKeyRecord&,
                              bool&) { password = "typed"; };
    reader.OutputKind = output_kind::kTest;

    std::unique_ptr<TStream32> stream = std::make_unique<TMemoryStream32>();
    stream->WriteBuffer(archive.data(), int64_t(archive.size()));
    stream->SetPosition(0);
    std::unique_ptr<TStream32> base;
    reader.RunExtraction(stream, base);

    // The selection routines on the masks as names too.
    (void)ExtractDirOf(masks);
    (void)reader.IsNameSelected(String(masks), reader.FileSpec, reader.ExcludeSpec);
    return 0;
}
