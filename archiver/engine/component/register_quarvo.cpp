/*
 * Gives the root component its basic behaviour: a bounded comment buffer size, access to the
 * stored archive name, an empty header-block hook, and errors passed on to OnError, or dropped
 * when no handler is set.
 */
#include "archiver/engine/component/register_quarvo.h"

namespace vornix {

TRegisterQuarvo::TRegisterQuarvo(rtl::TComponent* owner) : rtl::TComponent(owner) {}

TRegisterQuarvo::~TRegisterQuarvo() = default;

// 1999 becomes 2000 and 40000 becomes 32767.
void TRegisterQuarvo::SetZipCmntBufSize(Integer value) {
    zipCmntBufSize_ = value < 2000 ? 2000 : (value > 32767 ? 32767 : value);
}

String TRegisterQuarvo::GetArchiveFile() const { return archiveFile_; }

// The setters run type detection: archive_detect.cpp.

void TRegisterQuarvo::WriteHeaderKeyBlock(TStream32&, Byte) {}

void TRegisterQuarvo::ReportArchiveError(const String& fileName, const String& extendedMsg, const String& volumeID,
                                         Integer eCode) {
    if (OnError) OnError(this, fileName, extendedMsg, volumeID, eCode);
}

}  // namespace vornix
