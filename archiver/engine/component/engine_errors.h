#pragma once
// The engine's exception and the error numbers the base classes use by name.
// Every engine error is a number that is also the id of its English text.
#include "rtl/exceptions.h"
#include "rtl/types.h"

namespace vornix {

// Raised by RaiseArchiveError; the message is the English text of the error
// number and it carries nothing else.
class E_RAISE : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// A failed write of a writer's temporary output or of its move onto the
// archive, already reported through OnError: whoever catches it only ends
// the run.
class EOutputReported : public E_RAISE {
public:
    using E_RAISE::E_RAISE;
};

namespace errors {
inline constexpr rtl::Integer kFileListUnreadable = 25104;    // "Unable to read archive file list"
inline constexpr rtl::Integer kNotAnArchive = 25114;          // "Cannot open file: it does not appear to be..."
inline constexpr rtl::Integer kBadLocalOffset = 25115;        // "Bad offset to local header"
inline constexpr rtl::Integer kBadBlock = 25116;              // "Bad block"
inline constexpr rtl::Integer kWriteError = 25136;            // "Error writing to file"
inline constexpr rtl::Integer kUnsupportedAttr = 25137;       // "Unsupported file attrib for overwrite"
inline constexpr rtl::Integer kCloseError = 25142;
inline constexpr rtl::Integer kIncompleteCodeSet = 25144;    // "Incomplete code set"
inline constexpr rtl::Integer kCorruptInput = 25145;         // "Corrupt input"            // "Error closing file"
inline constexpr rtl::Integer kCrcFailed = 25151;             // "File fails CRC check"
inline constexpr rtl::Integer kLabelWriteError = 25154;       // "Error writing spanned-disk label"
inline constexpr rtl::Integer kNotEnoughSpace = 25156;        // "Not enough disk space"
inline constexpr rtl::Integer kInvalidDir = 25158;            // "Invalid directory"
inline constexpr rtl::Integer kBrokenChain = 25135;           // "Broken multi-volume chain"
inline constexpr rtl::Integer kDiskFull = 25160;              // "Disk full"
inline constexpr rtl::Integer kNotAccessible = 25170;         // "is not accessible."
inline constexpr rtl::Integer kDirWriteProtected = 25171;     // "directory is write protected"
inline constexpr rtl::Integer kDiskWriteProtected = 25172;    // "disk is write protected"
inline constexpr rtl::Integer kDeleteError = 25180;           // "Error deleting file(s)"
inline constexpr rtl::Integer kSameInputOutput = 25191;      // "Same input and output file-names"
inline constexpr rtl::Integer kFileNotFound = 25192;          // "File not found"
inline constexpr rtl::Integer kOpenError = 25235;             // "Error opening file"
inline constexpr rtl::Integer kReadError = 25236;             // "Error reading file or unexpected end of file"
inline constexpr rtl::Integer kCreateError = 25237;           // "Error creating file"
inline constexpr rtl::Integer kUnsupportedType = 25244;       // "Invalid or unsupported archive type for th..."
inline constexpr rtl::Integer kInvalidFileName = 25245;       // "Invalid file name"
inline constexpr rtl::Integer kLocalHeaderMismatch = 25249;   // "Inconsistant local header"
inline constexpr rtl::Integer kMaxVolumes = 25251;            // "Maximum volumes 999"
inline constexpr rtl::Integer kOutOfMemory = 25253;           // "Out of memory"
inline constexpr rtl::Integer kStreamOutOfMemory = 25254;     // "Out of memory while expanding memory stream"
inline constexpr rtl::Integer kMaxFileSize = 25256;           // "Max file size exceeded"
inline constexpr rtl::Integer kNoFilesFound = 25268;          // "No files found"
inline constexpr rtl::Integer kRequiredEvent = 25270;         // "Required event not assigned"
inline constexpr rtl::Integer kDefaultDirNotSet = 25271;      // "Default folder not set"
inline constexpr rtl::Integer kPasswordProtected = 25290;    // "Password protected"
inline constexpr rtl::Integer kStackOverflow = 25305;         // "Stack overflow"
inline constexpr rtl::Integer kStreamError = 25310;           // "Stream read/write error"
inline constexpr rtl::Integer kUnsupportedMethod = 25326;     // "Unsupported compression method"
inline constexpr rtl::Integer kUnsupportedCipher = 25327;     // "Unsupported password encryption"
inline constexpr rtl::Integer kUnknownError = 25355;          // "Unknown error"
inline constexpr rtl::Integer kUserCanceled = 25443;          // "User canceled"
inline constexpr rtl::Integer kInvalidPassword = 26517;       // "Invalid password"
inline constexpr rtl::Integer kNothingToDo = 26859;           // "Nothing to do"
}  // namespace errors

}  // namespace vornix
