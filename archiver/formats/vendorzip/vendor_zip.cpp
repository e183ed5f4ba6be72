/*
 * Offers ZIP operations as plain functions keyed by an integer handle, over objects kept in one
 * process-wide table. Setters only store values in the object, and an action then works from what
 * is stored there, so settings come before the action. Actions pass through RunAction, which marks
 * the object busy, publishes the current operation and turns exceptions into result codes. While
 * one runs, other calls can still reach the object through its handle, to abort or destroy it.
 * Setters ignore an unknown handle; actions answer it with an error code.
 */
#include "archiver/formats/vendorzip/vendor_zip.h"

#include <map>
#include <memory>

#include "archiver/engine/component/engine_errors.h"
#include "archiver/formats/vendorzip/vendor_zip_instance.h"

namespace vornix::vendorzip {

namespace {

// The one table of the process: handle to object. Objects are shared so
// that an action keeps its own alive when a receiver destroys the handle.
std::map<Integer, std::shared_ptr<TXceedZip>>& Table() {
    static std::map<Integer, std::shared_ptr<TXceedZip>> table;
    return table;
}
// Counts upward from 1, so a destroyed handle is not given to the next object: a stale one finds
// nothing instead of somebody else's settings.
Integer& NextHandle() {
    static Integer next = 1;
    return next;
}

// Holds a reference for as long as `f` runs. For an unknown handle `f` is not called, so whatever
// default the caller prepared stands.
template <class F>
void With(Integer handle, F f) {
    if (auto x = FindInstance(handle)) f(*x);
}

// Runs an action on the handle: 999 for an unknown handle, 516 while
// another action runs on it.
template <class F>
Integer RunAction(Integer handle, Integer operation, F f) {
    // This reference must last until the return: `f` may lead to the handle being destroyed, and
    // the lines behind the try block still write to the object.
    auto x = FindInstance(handle);
    if (!x) return xz::kInvalidSettings;
    if (x->Busy) return xz::kBusy;
    // Set before `f` runs, so that an action started from inside `f` on the same handle is turned
    // away instead of nesting.
    x->Busy = true;
    x->Operation = operation;
    Integer result = xz::kInvalidSettings;
    try {
        result = f(*x);
    } catch (const std::bad_alloc&) {
        result = xz::kOutOfMemory;
    } catch (...) {
        // A cancelled action may surface as an exception of whatever type; the Abort flag tells it
        // from real damage.
        result = x->Abort ? xz::kAborted : xz::kCorrupted;
    }
    // Every path through the try block arrives here, because the last handler catches everything.
    // Dropping the hook keeps a later XzSetAbort or XzDestroyXceedZip from calling into an action
    // that is over.
    x->CancelRunning = nullptr;
    x->Operation = xz_op::kNone;
    x->Busy = false;
    return result;
}

}  // namespace

// Returns a shared reference, not a bare pointer, so the object outlives its removal from the
// table while the caller holds it; null for an unknown handle.
std::shared_ptr<TXceedZip> FindInstance(Integer handle) {
    auto it = Table().find(handle);
    return it == Table().end() ? nullptr : it->second;
}

// Either character ends a line and empty lines are dropped, so "a\r\n\r\nb" gives "a" and "b".
// Spaces are kept, and a line of spaces counts as a line.
std::vector<String> SplitLines(const String& text) {
    std::vector<String> lines;
    String line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Folds the engine's many error codes into the few results of this interface; several causes share
// one result, so the exact cause cannot be recovered from it.
Integer ResultOfEngineError(Integer code) {
    namespace e = errors;
    static const std::map<Integer, Integer> table = {
        {e::kFileListUnreadable, xz::kCorrupted},  {e::kNotAnArchive, xz::kNotAZip},
        {e::kBadLocalOffset, xz::kCorrupted},      {e::kBadBlock, xz::kCorrupted},
        {e::kWriteError, xz::kWriteError},         {e::kUnsupportedAttr, xz::kWriteError},
        {e::kCloseError, xz::kWriteError},         {e::kCrcFailed, xz::kCorrupted},
        {e::kLabelWriteError, xz::kWriteError},    {e::kNotEnoughSpace, xz::kWriteError},
        {e::kInvalidDir, xz::kInvalidSettings},    {e::kDiskFull, xz::kWriteError},
        {e::kNotAccessible, xz::kReadError},       {e::kDirWriteProtected, xz::kWriteError},
        {e::kDiskWriteProtected, xz::kWriteError}, {e::kDeleteError, xz::kWriteError},
        {e::kFileNotFound, xz::kReadError},        {e::kOpenError, xz::kReadError},
        {e::kReadError, xz::kReadError},           {e::kCreateError, xz::kWriteError},
        {e::kUnsupportedType, xz::kNotAZip},       {e::kInvalidFileName, xz::kFilesSkipped},
        {e::kLocalHeaderMismatch, xz::kCorrupted}, {e::kMaxVolumes, xz::kInvalidSettings},
        {e::kOutOfMemory, xz::kOutOfMemory},       {e::kStreamOutOfMemory, xz::kOutOfMemory},
        {e::kMaxFileSize, xz::kCorrupted},         {e::kNoFilesFound, xz::kNothingToDo},
        {e::kRequiredEvent, xz::kInvalidSettings}, {e::kDefaultDirNotSet, xz::kInvalidSettings},
        {e::kStackOverflow, xz::kOutOfMemory},     {e::kStreamError, xz::kReadError},
        {e::kUnsupportedMethod, xz::kCorrupted},   {e::kUnsupportedCipher, xz::kCorrupted},
        {e::kUnknownError, xz::kCorrupted},        {e::kUserCanceled, xz::kAborted},
        {e::kInvalidPassword, xz::kFilesSkipped},  {e::kNothingToDo, xz::kNothingToDo},
    };
    const auto it = table.find(code);
    // A code without an entry reads as corruption, so a new engine error needs a line in the table
    // if it means something else.
    return it == table.end() ? xz::kCorrupted : it->second;
}

// ---- Library and handles ----------------------------------------------------------------

bool XceedZipInitDLL() { return true; }

Integer XzCreateXceedZipA() {
    auto x = std::make_shared<TXceedZip>();
    x->Handle = NextHandle()++;
    Table()[x->Handle] = x;
    return x->Handle;
}

void XzSetXceedZipWindow(Integer handle, TXzReceiver receiver) {
    With(handle, [&](TXceedZip& x) { x.Receiver = std::move(receiver); });
}

void XzDestroyXceedZip(Integer handle) {
    // The flag and the hook are used before the erase, which invalidates the iterator and may free
    // the object. From then on the handle is unknown, even while the stopped action is still
    // unwinding.
    auto it = Table().find(handle);
    if (it == Table().end()) return;
    // A running action holds its own reference; it stops at once.
    if (it->second->Busy) {
        it->second->Abort = true;
        if (it->second->CancelRunning) it->second->CancelRunning();
    }
    Table().erase(it);
}

// Leaves the table alone: handles that were not destroyed keep working after this call.
void XceedZipShutdownDLL() {}

// ---- Settings -------------------------------------------------------------------------

#define XZ_SETTER(Name, Type, Field) \
    void Name(Integer handle, Type value) { With(handle, [&](TXceedZip& x) { x.Field = value; }); }

// Each line becomes one function that stores its value unchecked. The field is pasted behind "x.",
// which is why a nested one such as Sfx.BinaryModule works too. Busy is not consulted, so a call
// made during an action changes the object that action is using.
XZ_SETTER(XzSetZipFilenameA, const String&, ZipFile)
XZ_SETTER(XzSetFilesToProcessA, const String&, FilesToProcess)
XZ_SETTER(XzSetFilesToExcludeA, const String&, FilesToExclude)
XZ_SETTER(XzSetUnzipToFolderA, const String&, UnzipFolder)
XZ_SETTER(XzSetTempFolderA, const String&, TempFolder)
XZ_SETTER(XzSetEncryptionPasswordA, const String&, Password)
XZ_SETTER(XzSetExtraHeaders, Integer, ExtraHeaders)
XZ_SETTER(XzSetCompressionLevel, Integer, Level)
XZ_SETTER(XzSetCompressionMethod, Integer, Method)
XZ_SETTER(XzSetSplitSize, Int64, SplitSize)
XZ_SETTER(XzSetExcludedFileAttributes, Integer, ExcludedAttributes)
XZ_SETTER(XzSetSfxBinaryModuleA, const String&, Sfx.BinaryModule)
XZ_SETTER(XzSetSfxDefaultUnzipToFolderA, const String&, Sfx.DefaultUnzipToFolder)
XZ_SETTER(XzSetSfxExistingFileBehavior, Integer, Sfx.ExistingFileBehavior)
XZ_SETTER(XzSetSfxProgramGroupA, const String&, Sfx.ProgramGroup)
XZ_SETTER(XzSetSfxProgramGroupItemsA, const String&, Sfx.ProgramGroupItems)
XZ_SETTER(XzSetSfxExtensionsToAssociateA, const String&, Sfx.ExtensionsToAssociate)
XZ_SETTER(XzSetSfxReadmeFileA, const String&, Sfx.ReadmeFile)
XZ_SETTER(XzSetSfxExecuteAfterA, const String&, Sfx.ExecuteAfter)
XZ_SETTER(XzSetSfxInstallMode, Integer, Sfx.InstallMode)
XZ_SETTER(XzSetSfxIconFilenameA, const String&, Sfx.IconFilename)
XZ_SETTER(XzSetSfxDefaultPasswordA, const String&, Sfx.DefaultPassword)
XZ_SETTER(XzSetSplitter, TXzSplitter, Splitter)
XZ_SETTER(XzSetSfxWriter, TXzSfxWriter, SfxWriter)
XZ_SETTER(XzSetVolumeLabelWriter, TXzLabelWriter, LabelWriter)
#undef XZ_SETTER

#define XZ_BOOL_SETTER(Name, Field) \
    void Name(Integer handle, int16_t value) { With(handle, [&](TXceedZip& x) { x.Field = value != 0; }); }
XZ_BOOL_SETTER(XzSetPreservePaths, PreservePaths)
XZ_BOOL_SETTER(XzSetProcessSubfolders, ProcessSubfolders)
XZ_BOOL_SETTER(XzSetSpanMultipleDisks, SpanMultipleDisks)
XZ_BOOL_SETTER(XzSetUseTempFile, UseTempFile)
XZ_BOOL_SETTER(XzSetZipOpenedFiles, ZipOpenedFiles)
#undef XZ_BOOL_SETTER

namespace {
// The vector's size fixes the valid slots and it is not grown here: with three slots, 0 to 2 are
// stored while -1 and 3 are ignored. The sign is tested before the cast to an unsigned type.
void SetSlot(std::vector<String>& slots, Integer slot, const String& text) {
    if (slot >= 0 && size_t(slot) < slots.size()) slots[size_t(slot)] = text;
}
}  // namespace

void XzSetSfxStringsA(Integer handle, Integer slot, const String& text) {
    With(handle, [&](TXceedZip& x) { SetSlot(x.Sfx.Strings, slot, text); });
}
void XzSetSfxMessagesA(Integer handle, Integer slot, const String& text) {
    With(handle, [&](TXceedZip& x) { SetSlot(x.Sfx.Messages, slot, text); });
}
void XzSetSfxButtonsA(Integer handle, Integer slot, const String& text) {
    With(handle, [&](TXceedZip& x) { SetSlot(x.Sfx.Buttons, slot, text); });
}

// Returns a copy, so changing it does not touch the object; an unknown handle gives default
// settings.
TSfxSettings XzGetSfxSettings(Integer handle) {
    TSfxSettings s;
    With(handle, [&](TXceedZip& x) { s = x.Sfx; });
    return s;
}

namespace {
// One writer for the whole process, apart from the one XzSetSfxWriter stores in a single object.
// Being a function's static, it is built on first use, so even another file's static initialiser
// can register a writer.
TXzSfxWriter& RegisteredWriter() {
    static TXzSfxWriter writer;
    return writer;
}
}  // namespace

void XzRegisterSfxWriter(TXzSfxWriter writer) { RegisteredWriter() = std::move(writer); }
// Empty until a writer has been registered, so test it before calling it.
TXzSfxWriter XzRegisteredSfxWriter() { return RegisteredWriter(); }

// ---- Actions ----------------------------------------------------------------------------

Integer XzZip(Integer handle) { return RunAction(handle, xz_op::kAdding, RunZip); }
Integer XzUnzip(Integer handle) { return RunAction(handle, xz_op::kExtracting, RunUnzip); }
Integer XzRemoveFiles(Integer handle) { return RunAction(handle, xz_op::kDeleting, RunRemove); }
Integer XzPreviewFiles(Integer handle, int16_t preview) {
    // Refused before the handle is looked up, so a zero `preview` gives this result for valid
    // handles too.
    if (!preview) return xz::kInvalidSettings;
    return RunAction(handle, xz_op::kAdding, RunPreview);
}
// While it runs, a conversion shows up in XzGetCurrentOperation as testing.
Integer XzConvertA(Integer handle, const String& target) {
    return RunAction(handle, xz_op::kTesting, [&](TXceedZip& x) { return RunConvert(x, target); });
}

// An idle object and an unknown handle both give kNone, so this cannot tell whether a handle
// exists.
Integer XzGetCurrentOperation(Integer handle) {
    Integer op = xz_op::kNone;
    With(handle, [&](TXceedZip& x) { op = x.Operation; });
    return op;
}

void XzSetAbort(Integer handle, int16_t value) {
    With(handle, [&](TXceedZip& x) {
        // The flag goes first: if the hook makes the action throw, RunAction reads the flag to
        // answer kAborted. A value of 0 only clears the flag and does not revive an action already
        // cancelled.
        x.Abort = value != 0;
        if (x.Abort && x.CancelRunning) x.CancelRunning();
    });
}

}  // namespace vornix::vendorzip
