// Archive operations of the main window: choosing the component, extracting,
// adding, deleting, and the small routines they share.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

bool TFormPrincipal::SelectCompressor() { return false; }
bool TFormPrincipal::SelectDecompressor() { return false; }
void TFormPrincipal::ExtractArchive(const rtl::TStringList&, const std::string&, bool, std::string&, int32_t) {}
void TFormPrincipal::AddToArchive(const rtl::TStringList&, bool, bool, const std::string&, int32_t, int64_t,
                                  const std::string&, TSwitch, TStoredDirNames, bool) {}
int32_t TFormPrincipal::AddToZipArchive(const rtl::TStringList*, const rtl::TStringList*, bool, const std::string&,
                                        int32_t, int64_t, const std::string&, int, TSwitch, TStoredDirNames) {
    return -1;
}
int32_t TFormPrincipal::XceedZipOrRemove(int32_t, const rtl::TStringList&, const rtl::TStringList&, bool, bool, bool,
                                         bool, int, const std::string&) {
    return -1;
}
void TFormPrincipal::DeleteFromArchive(const rtl::TStringList&) {}
bool TFormPrincipal::AskExtractOptions(std::string&, std::string&, bool&, bool&, bool&) { return false; }
void TFormPrincipal::SendArchiveByEmail(const std::string&) {}
bool TFormPrincipal::OperationRunning() const { return false; }

int64_t ParseSizeText(const std::string&) { return 0; }
void ApplyAttributeFlags(rtl::TComponent*, const std::string&) {}

}  // namespace vornix
