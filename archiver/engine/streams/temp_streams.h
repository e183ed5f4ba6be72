#pragma once
// The temporary output of a writer. Everything a writer produces goes into
// one of these; Commit() then replaces the archive with it (through the
// owner's MoveTempToArchive). Freeing one that was not committed discards
// the output and leaves the archive as it was: destructors never throw, so
// nothing is replaced behind an error's back.
#include <string>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/streams/memory_streams.h"

namespace vornix {

class TZipCommon;

class TTempFileStream : public TFileStream32 {
public:
    // Mode file_mode::kCreate: a fresh temporary file in `tempDir` (the
    // owner's CreateTempOutput: nameless where the file system allows, and
    // TempName then the /proc/self/fd path it can be reached by) that will
    // replace `fileName`. Any other mode
    // opens `fileName` itself with that mode; there is nothing to replace
    // then. Handle() is negative when the file could not be made or opened.
    TTempFileStream(TZipCommon* owner, rtl::Word mode, const std::string& fileName, const std::string& tempDir);
    // Not committed: closes, and deletes a temporary file unless Finished
    // and KeepTempFile ask to keep it.
    ~TTempFileStream() override;

    // While the owner still counts bytes left, each read takes what it
    // read off them and reports progress through the owner.
    int64_t Read(void* buffer, int64_t count) override;
    // As TStream32::CopyFrom with 100000-byte blocks.
    int64_t CopyFrom(TStream32& source, int64_t count) override;

    // Not a temporary file: closes. Finished and KeepTempFile: closes and
    // keeps the temporary file (a nameless one is given a name of our
    // pattern in its folder first). Otherwise moves it onto TargetName
    // (unless Mode is 0, the target is empty or the move-begin handler
    // cancels, when it is only deleted). A failed move is reported through
    // the owner, the temporary output goes, the target stays as it was, and
    // EOutputReported is raised.
    void Commit();
    void Finish() override { Commit(); }

    bool IsTemp = false;
    std::string TargetName;
    TZipCommon* Owner = nullptr;
    bool Finished = false;
    bool KeepTempFile = false;
    rtl::Word Mode = 0;
    std::string TempName;

private:
    void MoveToTarget();
    void NameAnonymous();
    bool committed_ = false;
    bool anonymous_ = false;
    std::string tempFolder_;
};

class TTempMemStream : public TMemoryStream32 {
public:
    // Mode file_mode::kCreate: the image will replace `fileName`; TempName
    // "NoName". Any other mode: nothing to replace.
    TTempMemStream(TZipCommon* owner, rtl::Word mode, const std::string& fileName);

    // As TStream32::CopyFrom with 100000-byte blocks, hooks left alone.
    int64_t CopyFrom(TStream32& source, int64_t count) override;

    // Writes the image beside the target and moves it over the target, as
    // TTempFileStream does; nothing when not temporary, when the owner's
    // cancel flag is set, Mode is 0 or there is no target.
    void Commit();
    void Finish() override { Commit(); }

    bool IsTemp = false;
    std::string TargetName;
    TZipCommon* Owner = nullptr;
    rtl::Word Mode = 0;
    std::string TempName;

private:
    bool committed_ = false;
};

}  // namespace vornix
