#pragma once
// Event types of the archive components. Events are std::function members
// named OnXxx, the sender first; a value the handler may change is passed by
// reference.
#include <functional>

#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/crypto/trad_cipher.h"
#include "rtl/component.h"
#include "rtl/datetime.h"
#include "rtl/types.h"

namespace vornix {

using rtl::TNotifyEvent;
using rtl::TObject;

using TOnDiskError = std::function<void(TObject* sender, bool& abort)>;
using TOnError = std::function<void(TObject* sender, const rtl::String& fileName, const rtl::String& extendedMsg,
                                    const rtl::String& volumeID, rtl::Integer eCode)>;
using TOnBegin = std::function<void(TObject* sender, const rtl::String& fileName, rtl::Integer count, bool& extract)>;
using TOnCorruptZipHeader = std::function<void(TObject* sender, THeaderTypeState headFlag, bool& cancel)>;
using TOnDeleteFile =
    std::function<void(TObject* sender, const rtl::String& fileName, rtl::Integer count, rtl::Integer maxCount)>;
using TOnElapsedTime = std::function<void(TObject* sender, float elapsedTime)>;
using TOnEnd = std::function<void(TObject* sender, const rtl::String& fileName, bool crcPass)>;
using TOnExcludeFile = std::function<void(TObject* sender, const rtl::String& fileName)>;

// The two shapes of the "file exists" question. Writers ask with the date of
// the file met (TOnFileExists); readers ask about an output file and let the
// handler give another name (TOnUnFileExists). Each base class publishes its
// own OnFileExists of its shape.
using TOnFileExists = std::function<void(TObject* sender, const rtl::String& fileName, rtl::TDateTime fileDate,
                                         TOverwriteMode& overwriteMode)>;
using TOnUnFileExists = std::function<void(TObject* sender, const rtl::String& fileName, rtl::String& newFileName,
                                           TOverwriteMode& overwriteMode)>;

using TOnGetPassword =
    std::function<void(TObject* sender, const rtl::String& fileName, rtl::String& password,
                       TSeedKeyRecord& headerKeys, TSeedKeyRecord& dataKeys, bool& tryAgain)>;
// OnGetZipFirstDisk, OnGetZipLastDisk.
using TOnGetZipDisk = std::function<void(TObject* sender, bool& cancel)>;
// OnGetZipNextDisk, OnInsertDisk.
using TOnInsertDisk = std::function<void(TObject* sender, const rtl::String& volumeName, bool& cancel)>;
using TOnLimitedUser = std::function<void(TObject* sender, const rtl::String& protectedDir, rtl::String& userDir,
                                          bool& cancel)>;
using TOnNestedTarFile = std::function<void(TObject* sender, const rtl::String& fileName, bool& doUnTar)>;
using TOnNextVolume = std::function<void(TObject* sender, rtl::String& volumeName, rtl::Integer volumeID,
                                         bool fExists, bool& cancel)>;
using TOnProgress = std::function<void(TObject* sender, rtl::Byte byFile, rtl::Byte byArchive)>;
using TOnRenameFile = std::function<void(TObject* sender, const rtl::String& fileName, rtl::String& newFileName)>;
using TOnRead = std::function<void(TObject* sender, rtl::Integer offset, rtl::Integer filenum)>;
using TTempFileMoveBegin = std::function<void(TObject* sender, const rtl::String& archive,
                                              const rtl::String& tempFileName, bool& cancel)>;

}  // namespace vornix
