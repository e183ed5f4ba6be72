// Comments of an existing zip archive, edited in place: the entry list is
// read once, comments are changed in it, and at the end only the tail of
// the file is rewritten (the directory and end records when entry comments
// changed, the end record alone when only the archive comment did). The old
// tail is kept in memory until the new one is safely written, and put back
// when anything fails.
#include <algorithm>
#include <cstring>

#include "archiver/engine/streams/file_streams.h"
#include "archiver/engine/component/pack_globals.h"
#include "archiver/formats/zip/zip_writer.h"

namespace vornix {

namespace {

// Comment editing runs as a session over shared edit fields. BeginCommentEdit detects the archive
// type, copies the tail positions and end record, and fills commentList_; the entry calls then
// read and change that list by position. The file is untouched until EndCommentEdit, where the
// list's Modified flag and MainComment's Changed flag decide which rewrite runs. Only the types in
// this set start a session: for others commentList_ stays null and saving does nothing.
constexpr TArcTypeSet kCommentTypes{TArcType::atJar, TArcType::atJarExe, TArcType::atZip,
                                    TArcType::atZipExe, TArcType::atZipDS, TArcType::atZipMV};

}  // namespace

// Position -1 means "not known": RewriteDirectory then falls back from the directory to the end
// record, and both rewrites refuse when no cut position remains.
void TZipBase::ResetCommentEdit() {
    commentList_.reset();
    commentEditing_ = false;
    editDirPosition_ = -1;
    editEndPosition_ = -1;
    editEndRecord_.clear();
    editType_ = TArcType::atNA;
}

// False for an empty list too. EndCommentEdit tests the pointer instead, so an archive without
// entries can still have its own comment changed.
bool TZipBase::ListValid() const { return commentList_ && commentList_->Count() > 0; }

// Returns the entry count. Zero covers a failed open, an unsupported type and a failed read, but
// also an archive with no entries, whose session stays open.
Integer TZipBase::BeginCommentEdit() {
    FileCount = 0;
    ResetCommentEdit();
    pendingComment_.reset();
    const String archive = GetArchiveFile();
    TFileStream32 stream(archive, file_mode::kOpenRead | file_mode::kShareDenyNone);
    if (stream.Handle() < 0) {
        ReportArchiveError(archive, "", VolumeName, errors::kOpenError);
        return 0;
    }
    ArchiveSize = stream.Size();
    MainComment->Clear();
    TArcType type = TArcType::atNA;
    try {
        type = DetectArchiveType(stream);
    } catch (...) {
        // A detection that throws is treated like an unsupported type.
        type = TArcType::atNA;
    }
    // Cleared after detection, so that only changes made during the session count as edits.
    MainComment->Changed = false;
    if (!kCommentTypes.Contains(type)) return 0;
    editType_ = type;
    editDirPosition_ = ZipDirPosition;
    editEndPosition_ = ZipEndPosition;
    // Only the fixed part is kept, without the comment. Its size later tells RewriteEndRecordOnly
    // which of the two layouts it holds.
    if (IsLargeEndRecordSig(ZipEndSignature))
        editEndRecord_.assign(LargeEndRecord.bytes, LargeEndRecord.bytes + zip_size::kLargeEnd);
    else
        editEndRecord_.assign(EndRecord.bytes, EndRecord.bytes + zip_size::kEnd);

    // The entries are read with Switch set to swAdd; the caller's value has to come back on both
    // the normal and the failing path.
    const TSwitch saved = Switch;
    Switch = TSwitch::swAdd;
    ArchiveReplaced = false;
    commentEditing_ = true;
    rawNames_.clear();
    commentList_ = std::make_unique<TCompressHeaderObj>();
    commentList_->Init();
    try {
        ReadArchiveEntries(stream, *commentList_);
    } catch (...) {
        Switch = saved;
        ResetCommentEdit();
        return 0;
    }
    oldArchive_ = nullptr;
    Switch = saved;
    return commentList_->Count();
}

// Both outputs are cleared first, so a bad position yields empty strings rather than the caller's
// old text.
void TZipBase::GetEntryComment(Integer pos, String& name, String& comment) {
    name.clear();
    comment.clear();
    if (!ListValid() || pos < 0 || pos >= commentList_->Count()) return;
    name = commentList_->Names(pos);
    const TCompressFileInfo* item = commentList_->GetItem(pos);
    comment.assign(item->Comment.begin(), item->Comment.end());
}

void TZipBase::SetEntryComment(Integer pos, const String& comment) {
    if (!ListValid() || pos < 0 || pos >= commentList_->Count()) return;
    TCompressFileInfo* item = commentList_->GetItem(pos);
    // The length field has 16 bits: a comment of 70000 bytes is cut to 65535. The comparison uses
    // the cut length, so setting the same overlong text again marks nothing as modified.
    const size_t length = std::min<size_t>(comment.size(), 0xFFFF);
    if (item->Comment.size() == length && std::equal(item->Comment.begin(), item->Comment.end(), comment.begin()))
        return;
    commentList_->Modified = true;
    std::vector<uint8_t>& copy = commentList_->Extras(pos);
    // Offset 32 of a central header is its comment length; the raw copy must agree with
    // item->Comment.
    if (copy.size() >= zip_size::kCentral) rtl::PutLE16(copy.data() + 32, Word(length));
    item->Comment.assign(comment.begin(), comment.begin() + std::ptrdiff_t(length));
}

bool TZipBase::CommentsModified() {
    return (commentList_ && commentList_->Modified) || (MainComment && MainComment->Changed);
}

namespace {

// The bytes of `file` from `from` to its end.
bool ReadTail(TStream32& file, Int64 from, std::vector<uint8_t>& tail) {
    const Int64 size = file.Size();
    // A start equal to the file size is valid and gives an empty tail.
    if (from < 0 || from > size) return false;
    tail.resize(size_t(size - from));
    if (tail.empty()) return true;
    return file.Seek(from, TSeekOrigin::soBeginning) == from && file.Read(tail.data(), Int64(tail.size())) == Int64(tail.size());
}

// Puts the old tail back; true when the file is as it was.
bool RestoreTail(TStream32& file, Int64 from, const std::vector<uint8_t>& tail) {
    try {
        // Cutting first removes whatever part of the new tail was already written.
        file.SetSize(from);
        file.Seek(from, TSeekOrigin::soBeginning);
        return tail.empty() || file.Write(tail.data(), Int64(tail.size())) == Int64(tail.size());
    } catch (...) {
        return false;
    }
}

}  // namespace

bool TZipBase::RewriteDirectory(TStream32& file) {
    const Int64 cut = editDirPosition_ >= 0 ? editDirPosition_ : editEndPosition_;
    std::vector<uint8_t> tail;
    // The old tail must be in memory before the file is cut; if it can't be read whole, the file
    // stays untouched.
    if (cut < 0 || !ReadTail(file, cut, tail)) return false;
    bool ok = false;
    try {
        // Without the cut, a new trailer shorter than the old one would leave old bytes behind it.
        file.SetSize(cut);
        file.Seek(cut, TSeekOrigin::soBeginning);
        ok = WriteArchiveTrailer(file, *commentList_);
    } catch (...) {
        ok = false;
    }
    if (!ok) RestoreTail(file, cut, tail);
    return ok;
}

// Bytes before the end record, including the directory and any zip64 records, stay in place.
bool TZipBase::RewriteEndRecordOnly(TStream32& file) {
    const Int64 cut = editEndPosition_;
    std::vector<uint8_t> tail;
    if (cut < 0 || editEndRecord_.empty() || !ReadTail(file, cut, tail)) return false;
    const std::string comment = ArchiveCommentBytes();
    std::vector<uint8_t> record = editEndRecord_;
    // The end records are written in their plain form.
    const bool large = record.size() == zip_size::kLargeEnd;
    rtl::PutLE32(record.data(), large ? zip_sig::kLargeEnd : zip_sig::kEnd);
    // The comment length sits at offset 20 of the standard record and 24 of the large one. A
    // 5-byte comment on the standard 22-byte record stores 5 there and makes the file end 27 bytes
    // after the cut.
    rtl::PutLE16(record.data() + (large ? 24 : 20), Word(comment.size()));
    record.insert(record.end(), comment.begin(), comment.end());
    bool ok = false;
    try {
        file.SetSize(cut);
        file.Seek(cut, TSeekOrigin::soBeginning);
        ok = file.Write(record.data(), Int64(record.size())) == Int64(record.size());
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        RestoreTail(file, cut, tail);
        ReportArchiveError(GetArchiveFile(), "", VolumeName, errors::kWriteError);
    }
    return ok;
}

void TZipBase::EndCommentEdit(bool save) {
    if (save && commentList_ && CommentsModified()) {
        const String archive = GetArchiveFile();
        TFileStream32 file(archive, file_mode::kOpenReadWrite);
        if (file.Handle() < 0) {
            ReportArchiveError(archive, "", VolumeName, errors::kOpenError);
        } else {
            FileCount = commentList_->Count();
            bool ok = false;
            // Changed entry comments need the whole trailer rewritten, which is refused for sets;
            // a change to the archive comment alone is still written for them.
            if (commentList_->Modified) {
                if (editType_ == TArcType::atZipDS || editType_ == TArcType::atZipMV) {
                    // The directory of a set may lie on several parts.
                    ReportArchiveError(archive, "", VolumeName, errors::kUnsupportedType);
                } else {
                    ok = RewriteDirectory(file);
                }
            } else {
                ok = RewriteEndRecordOnly(file);
            }
            // Finish can still fail after every write succeeded, so the result counts only once it
            // returns.
            try {
                file.Finish();
            } catch (...) {
                ok = false;
                ReportArchiveError(archive, "", VolumeName, errors::kWriteError);
            }
            // After a failure the flag stays set, and CommentsModified still reports the change.
            if (ok) MainComment->Changed = false;
        }
    }
    // The session ends whether or not saving worked, as a rewrite makes the kept positions and end
    // record stale; further edits need a new BeginCommentEdit.
    ResetCommentEdit();
    oldArchive_ = nullptr;
}

}  // namespace vornix
