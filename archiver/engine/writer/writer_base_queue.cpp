// Which found files are queued, and how each meets an old entry of the same
// stored name: add, keep, replace, refresh in place, rename the old entry.
#include <cmath>

#include "archiver/engine/scan/file_masks.h"
#include "archiver/engine/scan/name_selection.h"
#include "archiver/engine/files/pack_files.h"
#include "archiver/engine/files/pack_paths.h"
#include "archiver/engine/writer/writer_base.h"
#include "platform/file_attributes.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

// A handler that keeps answering with names already taken is not asked for
// ever.
constexpr int kMaxRenameRounds = 1000;

bool IsFolderEntry(const platform::DirEntry& data) { return (data.attributes & platform::kAttrDirectory) != 0; }

// Times before 1970 are rounded down to the earlier second, as later ones are: -1 ns gives second
// -1, where plain division would give 0.
Cardinal DosDateOf(const platform::DirEntry& data) {
    const int64_t seconds = data.mtimeNs >= 0 ? data.mtimeNs / 1000000000 : -((-data.mtimeNs + 999999999) / 1000000000);
    return FileTimeToDosTime(seconds);
}

String SpecLineAsPath(const String& line) {
    String s = line;
    if (!s.empty() && (s[0] == '<' || s[0] == '>' || s[0] == '|')) s.erase(0, 1);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

// Without recursion the whole stored name is passed for every part of the match. With recursion it
// is split into folder and last name, so a pattern can be compared with either.
bool TCustomCClass::ExcludedBySpec(const String& storedName) const {
    if (ExcludeSpec.Empty()) return false;
    if (!RecurseDirs) return MatchesNameList(ExcludeSpec, storedName, storedName, storedName);
    String plain = storedName;
    // Without this, a folder entry such as "a/b/" would have an empty last name instead of "b".
    if (!plain.empty() && plain.back() == '/') plain.pop_back();
    return MatchesNameList(ExcludeSpec, storedName, ExtractDirOf(plain), rtl::ExtractFileName(plain));
}

// The callback has two uses, chosen by ArchiveReplaced. Before the commit it queues what was
// found; afterwards, under swMove, it deletes sources listed in sourcesToDelete_. It returns false
// for an excluded extension and true otherwise.
bool TCustomCClass::FoundFile(rtl::TComponent*, TkqvFileScan*, const String& folder, void* headerList,
                              const platform::DirEntry& data) {
    // The cast is unchecked, so the scanner's HeaderList must point to a TCompressHeaderObj. A
    // null list is tolerated: nothing is queued.
    auto* list = static_cast<TCompressHeaderObj*>(headerList);
    const bool isDir = IsFolderEntry(data);
    // For a folder the scanner hands over the folder's own path.
    const String fullName = isDir ? AddTrailingBackslash(folder) : folder + data.name;
    bool take = !isDir;
    // A folder gets its own entry when StoreEmptySubDirs is set and its tree is empty, or when it
    // is hidden or read-only, whatever that option says.
    if (isDir)
        take = (StoreEmptySubDirs && IsDirTreeEmpty(RemoveTrailingBackslash(fullName))) ||
               (data.attributes & (platform::kAttrHidden | platform::kAttrReadOnly)) != 0;
    if (!take) return true;

    const String ext = rtl::ExtractFileExt(data.name);
    // The extension is looked up with and without its dot, so the list may hold ".bak" or "bak".
    if (!ext.empty() && (ExcludeExts().IndexOf(rtl::LowerCase(ext)) >= 0 ||
                         ExcludeExts().IndexOf(rtl::LowerCase(ext.substr(1))) >= 0)) {
        if (OnExcludeFile) OnExcludeFile(this, fullName);
        return false;
    }
    // This has to come before the exclusion test and QueueFile, since both work from
    // EntryFileName.
    SetEntryName(fullName);
    if (!ArchiveReplaced) {
        if (ExcludedBySpec(EntryFileName)) {
            if (OnExcludeFile) OnExcludeFile(this, fullName);
        } else if (list) {
            QueueFile(isDir ? fullName : folder, data, *list);
        }
    } else if (Switch == TSwitch::swMove && !isDir) {
        // After the archive was committed only a source whose content the
        // archive holds may go.
        for (const SourceToDelete& s : sourcesToDelete_) {
            if (s.fullName != fullName) continue;
            // With VerifyBeforeDelete set, the source goes only if a list is given and the stored
            // name is found in the archive; without a list it stays.
            if (!VerifyBeforeDelete || (list && StoredNameInArchive(s.storedName, *list)))
                DeleteFileOrRecycle(fullName, DeleteOptions);
            break;
        }
    }
    return true;
}

// SetEntryName must have run for this file. A folder is passed by its own path in `folder`,
// because data.name is appended for files alone.
void TCustomCClass::QueueFile(const String& folder, const platform::DirEntry& data, TCompressHeaderObj& list) {
    const bool isDir = IsFolderEntry(data);
    const String storedName = EntryFileName;
    String finalName = storedName;
    if (OnRenameFile) {
        String answer = finalName;
        OnRenameFile(this, finalName, answer);
        // Trailing separators are stripped from a copy, so "a/b/" is judged by "b". An answer
        // without a last name, such as "/", is ignored.
        String filePart = answer;
        while (!filePart.empty() && filePart.back() == '/') filePart.pop_back();
        if (!rtl::ExtractFileName(filePart).empty() && answer != finalName) finalName = answer;
    }

    const Cardinal dosDate = DosDateOf(data);
    const String fullName = isDir ? AddTrailingBackslash(folder) : AddTrailingBackslash(folder) + data.name;
    // The comparison is unsigned because DOS dates from 2044 on set the top bit and would look
    // negative as an Integer.
    if (!isDir && dosDate > Cardinal(MaxFileDate)) MaxFileDate = Integer(dosDate);
    const Int64 size = isDir ? 0 : Int64(data.size);
    const Integer rootLength = RootDir.empty() ? 0 : Integer(AddTrailingBackslash(RootDir).size());
    TCompressEntryInfo fileInfo;
    fileInfo.UnpackedSize = size;
    fileInfo.DosDate = Integer(dosDate);
    fileInfo.Attr = Integer(data.attributes);

    const Integer pos = list.Count() > 0 ? list.IndexOf(finalName) : -1;
    if (pos >= 0) {
        TCompressFileInfo* item = list.GetItem(pos);
        CurCompressItem = item;
        // Under swRefresh a file found on disk cancels a mark to drop before the comparison below
        // decides about replacement.
        if (Switch == TSwitch::swRefresh && item->Action == compress_action::kDrop) item->Action = compress_action::kKeep;
        // A file of this name is already queued in this run.
        if (item->Action == compress_action::kCompress) return;

        TCompressEntryInfo old;
        HeaderToFileInfo(list.Extras(pos), *item, old);
        // For tar the new file's attributes stand in for the old ones, so a difference in
        // attributes can't make the entry count as changed.
        const Integer oldAttr = ArcType() == TArcType::atTar ? FilterFileAttributes(fileInfo.Attr)
                                                              : FilterFileAttributes(old.Attr);
        const Integer newAttr = FilterFileAttributes(fileInfo.Attr);
        // Equality means size, DOS date and attributes; the contents are not compared.
        const bool same = old.UnpackedSize == size && Cardinal(old.DosDate) == dosDate && oldAttr == newAttr;

        if (Switch == TSwitch::swRefresh) {
            if (same) {
                item->Action = compress_action::kKeep;
            } else if (dosDate > Cardinal(old.DosDate)) {
                // Replaced in place, under the stored name the file was
                // queued with.
                if (refreshed_.find(pos) == refreshed_.end())
                    refreshed_[pos] = RefreshBackup{item->Offset, list.Extras(pos), list.Names(pos), list.RootLengths(pos)};
                // The old offset, header, name and root length were saved just above, before these
                // lines overwrite them. WriteEntries restores them if the new file can't be added.
                // From here until it is compressed, the item's name is the source path.
                list.SetName(pos, fullName);
                list.SetFinalName(storedName, finalName);
                SomethingToDo = true;
                item->Action = compress_action::kCompress;
                item->SizeHigh = Word(uint64_t(size) >> 32);
                list.SetRootLength(pos, rootLength);
                FileInfoToHeader(list.Extras(pos), fileInfo);
            }
            // A file that differs but isn't newer also ends here, with the old entry left in
            // place.
            return;
        }

        bool addIt = false;
        if (!same) {
            String fileName = finalName;
            bool replace = false;
            // Without a handler `replace` stays false, so the file goes on to the renaming step.
            if (OnReplaceFile)
                OnReplaceFile(this, fileName, fullName, FileDateToDateTime(old.DosDate), FileDateToDateTime(Integer(dosDate)),
                              old.UnpackedSize, size, oldAttr, newAttr, replace);
            else
                ReportRequiredEvent("OnReplaceFile");
            if (replace) {
                // An unchanged name means the new file takes the old entry's place. A changed one,
                // say "a2.txt" for "a.txt", keeps the old entry and stores the new file as
                // "a2.txt".
                if (fileName == finalName) {
                    item->Action = compress_action::kDrop;
                } else {
                    item->Action = compress_action::kKeep;
                    finalName = fileName;
                }
                addIt = true;
            } else {
                // This is provisional: every path through the block below sets kKeep or kRename
                // instead.
                item->Action = compress_action::kDrop;
            }
        }
        // An equal file and a declined replacement both arrive here. The old entry must give up
        // its name before the new file can be added; otherwise it is kept and the new file is not
        // queued.
        if (!addIt) {
            if (!OnRenameDupeFile) {
                ReportRequiredEvent("OnRenameDupeFile");
                item->Action = compress_action::kKeep;
                return;
            }
            const String oldName = list.Names(pos);
            String newName;
            bool renamed = false;
            for (int round = 0; round < kMaxRenameRounds; ++round) {
                newName = oldName;
                bool rename = false;
                OnRenameDupeFile(this, oldName, newName, rename);
                if (!rename) break;
                String filePart = newName;
                while (!filePart.empty() && filePart.back() == '/') filePart.pop_back();
                if (rtl::ExtractFileName(filePart).empty() || newName == oldName) break;
                // A name already taken uses up one round, and the handler is asked again starting
                // from the old name.
                if (list.IndexOf(newName) >= 0) continue;
                renamed = true;
                break;
            }
            if (!renamed) {
                item->Action = compress_action::kKeep;
                // The archive keeps an entry equal to this file: under swMove
                // the file has arrived.
                if (same && Switch == TSwitch::swMove && !isDir) sourcesToDelete_.push_back({fullName, finalName});
                return;
            }
            // The entry's data is copied under the new name later, in WriteEntries. The index
            // changes now, before the new file is added under finalName.
            item->Action = compress_action::kRename;
            list.RenameIndexed(oldName, newName);
        }
    }

    if (HeadSize == 0) return;
    SomethingToDo = true;
    Building = TCompressFileInfo{};
    Building.HeaderEncrypted = EncryptHeaders ? 1 : 0;
    // This holds the part of the size above 32 bits: a 5 GiB file gives 1.
    Building.SizeHigh = Word(uint64_t(size) >> 32);
    Building.Encryption = Byte(EncryptionMethod());
    list.SetFinalName(storedName, finalName);
    // Indexed under the name it will be stored as, so a second file of the
    // same name in this run finds it queued.
    if (!list.AddItem(Building, fullName, rootLength, GetHeadPtr(), HeadSize, finalName)) return;
    // The new item is the last in the list, and its header is filled in after it was added.
    const Integer added = list.Count() - 1;
    FileInfoToHeader(list.Extras(added), fileInfo);
}

// This is the replacement for the scanner when UseScanner is off. A line queues at most one entry,
// since every path after a mask match leaves the inner loop. It doesn't descend into folders.
void TCustomCClass::CollectWithoutScanner(TCompressHeaderObj& list) {
    for (int i = 0; i < FileSpec.Count() && !GetCancel(); ++i) {
        if (rtl::Trim(FileSpec[i]).empty()) continue;
        const String path = SpecLineAsPath(FileSpec[i]);
        String folder = rtl::ExtractFilePath(path);
        // A bare name is looked up in RootDir, or in the current folder when no root is set.
        if (folder.empty()) folder = AddTrailingBackslash(RootDir.empty() ? String(".") : RootDir);
        const String mask = rtl::ExtractFileName(path);
        std::vector<platform::DirEntry> entries;
        // A folder that can't be listed skips its line, and the remaining lines are still
        // processed.
        if (!platform::ListDir(RemoveTrailingBackslash(folder), entries)) continue;
        for (const platform::DirEntry& e : entries) {
            if (!MatchesMask(e.name, mask.empty() ? "*" : mask)) continue;
            const bool isDir = IsFolderEntry(e);
            if (isDir && !e.name.empty() && e.name[0] == '.') break;
            const String full = folder + e.name + (isDir ? "/" : "");
            if (!isDir && IsOwnFile(full)) break;
            SetEntryName(full);
            BytesTotal += isDir ? 0 : Int64(e.size);
            QueueFile(isDir ? full : folder, e, list);
            break;
        }
    }
    BytesLeft = BytesTotal;
}

}  // namespace vornix
