/*
 * Wires the block routines and progress into replaceable function objects, and keeps the settings,
 * cancel flag and per-entry state that operations share. Progress runs from DoProgress through
 * ReportProgress, which works out both percentages, to ProgressProc and finally the OnProgress
 * event. Cancelling goes through CancelTarget, so nested components can share one flag.
 */
#include "archiver/engine/component/zip_common.h"

#include "platform/hooks.h"

namespace vornix {

// The lambdas call virtual methods through this, so a subclass override is reached even though the
// base constructor installs them. They stay bound to this one object.
TZipCommon::TZipCommon(rtl::TComponent* owner) : TRegisterQuarvo(owner) {
    EncryptWriteProc = [this](TStream32* s, uint8_t* b, bool e, Integer w, Integer n, Integer d) {
        return EncryptAndWrite(s, b, e, w, n, d);
    };
    WriteProc = [this](TStream32* s, uint8_t* b, bool e, Integer w, Integer n, Integer d) {
        return WriteBlock(s, b, e, w, n, d);
    };
    ReadProc = [this](TStream32* s, uint8_t* b, bool e, Integer w, Integer n) { return ReadBlock(s, b, e, w, n); };
    ProgressProc = [this](Byte byFile, Byte byArchive) {
        // A Cancel button on the same thread gets its chance here.
        platform::ProcessMessages();
        if (OnProgress) OnProgress(this, byFile, byArchive);
    };
}

TZipCommon::~TZipCommon() = default;

bool TZipCommon::SetOemCodePage(int codePage) {
    if (!IsOemCodePage(codePage)) return false;
    oemCodePage_ = codePage;
    return true;
}

void TZipCommon::SetExcludeExts(const rtl::TStrings& value) { excludeExts_.Assign(value); }

void TZipCommon::SetEncryptionMethod(TEncryptionMethod value) { encryptionMethod_ = value; }

void TZipCommon::ClearExtraState() {
    AesExtra.Clear();
    StrongCryptExtra.Clear();
    for (auto& w : ExtraWords) w = 0;
    HasAesExtra = false;
    HasStrongCryptExtra = false;
    ExtraField.clear();
}

// A null buffer or a negative capacity leaves zero bytes available.
void TZipCommon::SetOutputMemory(uint8_t* buffer, Int64 capacity) {
    OutputCursor = buffer;
    OutputCapacity = buffer && capacity > 0 ? capacity : 0;
}

bool TZipCommon::GetCancel() const { return CancelTarget && *CancelTarget; }

// The flag is set before the report, so the error path already sees the operation as cancelled.
// Passing false clears the flag silently.
void TZipCommon::SetCancel(bool value) {
    if (CancelTarget) *CancelTarget = value;
    if (value) ReportArchiveError(EntryFileName, "", VolumeName, errors::kUserCanceled);
}

// BytesLeft must be current before the call: with archiveTotal 1000 and BytesLeft 250, 750 of 1000
// counts as done. Exceptions from an event handler are swallowed here too.
void TZipCommon::ReportProgress(Int64 fileDone, Int64 fileTotal, Int64 archiveTotal) {
    try {
        FilePercent = Percent64(fileDone, fileTotal);
        ArchivePercent = Percent64(archiveTotal - BytesLeft, archiveTotal);
        if (ProgressProc) ProgressProc(FilePercent, ArchivePercent);
    } catch (...) {
        // Progress never ends an operation.
    }
}

void TZipCommon::DoProgress(TStream32& stream) {
    if (OnProgress) ReportProgress(stream.Position(), UnpackedSize, BytesTotal);
}

// DOS dates from 2044 on set the top bit and are negative as Integer; the cast restores the
// unsigned pattern.
rtl::TDateTime TZipCommon::FileDateToDateTime(Integer dosDate) { return DosDateTimeToDateTime(rtl::Cardinal(dosDate)); }

void TZipCommon::SetPartSize(Int64) {}
void TZipCommon::SetPartTypeNames(const rtl::TStrings&) {}
String TZipCommon::GetPartSizeText() { return {}; }

bool TZipCommon::IsZipArcType(TArcType type) const { return IsZipArcTypeOf(type); }

void TZipCommon::FinishArchive() {}

// Without a handler, cancel keeps the value the caller gave it.
void TZipCommon::DoTmpFileMoveBegin(const String& archive, const String& tempFileName, bool& cancel) {
    if (OnTmpFileMoveBegin) OnTmpFileMoveBegin(this, archive, tempFileName, cancel);
}

void TZipCommon::DoTmpFileMoveEnd() {
    if (OnTmpFileMoveEnd) OnTmpFileMoveEnd(this);
}

void TZipCommon::DoTmpFileProgress(TStream32& stream) {
    if (OnTmpFileProgress) ReportProgress(stream.Position(), UnpackedSize, BytesTotal);
}

void TZipCommon::SetAttribute(TkqvFileAttribute attr, bool on) {
    if (on) Attributes.Include(attr);
    else Attributes.Exclude(attr);
}

void TZipCommon::SetAttributeEx(TkqvFileAttribute attr, bool on) {
    if (on) AttributesEx.Include(attr);
    else AttributesEx.Exclude(attr);
}

// fileDate survives only under daFileDate; the other settings replace it with the current time or
// with MaxFileDate, which must be filled beforehand.
Integer TZipCommon::ApplyDateAttribute(Integer fileDate) const {
    switch (DateAttribute) {
        case TDateAttribute::daSysDate: return Integer(rtl::DateTimeToDos(rtl::Now()));
        case TDateAttribute::daMaxFileDate: return MaxFileDate;
        case TDateAttribute::daFileDate: break;
    }
    return fileDate;
}

}  // namespace vornix
