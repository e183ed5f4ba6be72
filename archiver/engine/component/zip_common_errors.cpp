// The numbered-error path. Every engine error is reported through OnError;
// RaiseArchiveError then also unwinds with E_RAISE unless the operation has
// been cancelled. Cancelling is not an error: once the cancel flag is set,
// every report carries 25443 and nothing is raised, so a cancelled run ends
// through its loops' cancel tests, not through an exception.
#include "archiver/engine/component/zip_common.h"

namespace vornix {

void TZipCommon::ReportArchiveError(const String& fileName, const String& extendedMsg, const String& volumeID,
                                    Integer eCode) {
    // Time spent in the handler's message box is not working time.
    TZipTimerPause pause(&Timer);
    if (GetCancel()) eCode = errors::kUserCanceled;
    TRegisterQuarvo::ReportArchiveError(fileName, extendedMsg, volumeID, eCode);
}

bool TZipCommon::ReportBeforeRaise(const String& fileName, const String& extendedMsg, const String& volumeID,
                                   Integer eCode) {
    if (GetCancel()) eCode = errors::kUserCanceled;
    TRegisterQuarvo::ReportArchiveError(fileName, extendedMsg, volumeID, eCode);
    // Tested again: a handler that answers Cancel stops the raise.
    return !GetCancel();
}

void TZipCommon::RaiseWriteError() { RaiseArchiveError(EntryFileName, "", "0", errors::kWriteError); }

void TZipCommon::ReportRequiredEvent(const String& eventName) {
    ReportArchiveError(GetArchiveFile(), eventName, "0", errors::kRequiredEvent);
}

}  // namespace vornix
