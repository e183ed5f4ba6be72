// Arbitrary bytes as the company record file: the loader must cope with any
// length and any key, and what it loads must survive being stored and loaded
// again unchanged once it has been through one such round.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hooks.h"
#include "rtl/exceptions.h"
#include "suite/foundation/company_record.h"
#include "suite/foundation/scrambler.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

suite::TCompanyRecord RoundTrip(const suite::TCompanyRecord& plain) {
    suite::TCompanyRecord back = suite::ScrambledCompanyRecord(plain, suite::NewRecordKey());
    if (suite::UnscrambleCompanyRecord(back)) std::abort();  // a new key is never damaged
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::HeadlessPrompter quiet(false);
    platform::SetPrompter(&quiet);
    const std::string path = fuzzsupport::Folder() / "CorvelSoft.dat";
    if (!fuzzsupport::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
    try {
        if (!suite::LoadCompanyRecord(path)) std::abort();  // the file exists
    } catch (const rtl::EInOutError&) {
        if (size >= suite::TCompanyRecord::Size) std::abort();
        return 0;
    }
    if (size < suite::TCompanyRecord::Size) std::abort();
    const suite::TCompanyRecord first = RoundTrip(suite::CompanyData());
    const suite::TCompanyRecord second = RoundTrip(first);
    for (const auto& f : suite::kCompanyTextFields)
        if (first.GetBytes(f.field) != second.GetBytes(f.field) && f.field != suite::CompanyField::Key) std::abort();
    // What no field owns is carried over as it was read.
    for (size_t i : {size_t(1564), size_t(1610), size_t(1666)}) {
        const size_t n = i == 1564 ? 4 : i == 1610 ? 45 : 22;
        if (std::memcmp(second.bytes + i, data + i, n) != 0) std::abort();
    }
    return 0;
}
