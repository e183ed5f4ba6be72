#pragma once
// The prompts for the disks of a zip set spanned over removable disks while
// it is read: first the last disk (it holds the directory), then the first,
// then each further disk by its number. The writer's span object builds on
// the same base.
#include <memory>

#include "archiver/engine/files/disk_manager.h"
#include "archiver/engine/streams/stream32.h"

namespace vornix {

class TZipCommon;

class TDiskSpannObj : public TDiskCommon {
public:
    TZipCommon* Owner = nullptr;
    // 0: the last disk is wanted next, 1: the first, 2 and more: further
    // disks.
    rtl::Word DiskIndex = 0;

    // Stores the handlers, DiskIndex := 0, and points the owner's
    // CancelTarget at `cancelFlag`.
    void Init(TZipCommon* owner, bool* cancelFlag, TOnDiskError notReadyHandler, TOnDiskError writeProtectHandler,
              TDiskReportProc reportProc, TDiskReportProc raiseProc);
    // Frees `stream`, asks for the disk DiskIndex stands for through the
    // owner's OnGetZipLastDisk / OnGetZipFirstDisk / OnGetZipNextDisk until
    // the right one is in, and reopens the owner's archive on it. False (the
    // owner's cancel flag set) when cancelled or impossible.
    bool ChangeDisk(std::unique_ptr<TStream32>& stream, rtl::Int64 offset);
    // The disk in the drive is the one wanted: the archive file is there
    // and holds a header at `offset` (or, when it is too short for one, the
    // label's disk number is DiskIndex on a spanned set).
    bool DiskMatches(rtl::Int64 offset);

private:
    bool PrepareOwnerDrive();
};

}  // namespace vornix
