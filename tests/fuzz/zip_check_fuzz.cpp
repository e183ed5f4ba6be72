// The archive tester takes files of any type from anywhere: whatever the
// bytes, detection picks a reader (or none) and the test runs to its end
// without reading or writing outside its buffers and without leaving a file
// behind (a .tar.gz's tar lives in a private folder for the run).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archiver/formats/tester/zip_check.h"
#include "platform/hooks.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vornix;
    static platform::HeadlessPrompter quiet(/*log=*/false);
    platform::SetPrompter(&quiet);
    const std::string archive = fuzzsupport::Folder() / "input.bin";
    fuzzsupport::WriteFile(archive, std::string_view(reinterpret_cast<const char*>(data), size));
    TZipCheck z;
    z.SetTempDir(fuzzsupport::Folder().Path());
    z.SetArchiveFile(archive);
    z.FileSpec.Add("*.*");
    z.Password = "pw";
    z.PasswordAttempts = 1;
    z.OnStatus = [](rtl::TObject*, const String&, bool) {};
    z.OnNestedTarFile = [](rtl::TObject*, const String&, bool& doUnTar) { doUnTar = true; };
    z.OnNextVolume = [](rtl::TObject*, String&, Integer, bool, bool& cancel) { cancel = true; };
    z.OnGetPassword = [](rtl::TObject*, const String&, String& password, TSeedKeyRecord&, TSeedKeyRecord&,
                         bool& tryAgain) {
        password = "typed";
        tryAgain = true;
    };
    z.OnCorruptZipHeader = [](rtl::TObject*, THeaderTypeState, bool& cancel) { cancel = false; };
    z.TestArchive();
    fuzzsupport::Folder().Clear();
    return 0;
}
