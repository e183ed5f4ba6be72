#pragma once
// Every archiver text id the code names. Each is looked up with LanguageText,
// which adds the language base (10000 Portuguese, 20000 English); the texts
// themselves are in archiver_texts.tsv. New code adds its ids to this one
// list, so a test can check that each has a text in every language.
#include <cstdint>

#include "ui/ui_texts.h"

#define VORNIX_ARCHIVER_TEXT_IDS(X)   \
    X(txtFileName, 30)                \
    X(txtCancelButton, uiCancelButton) \
    X(txtOkButton, uiOkButton) \
    X(txtYesButton, uiYesButton) \
    X(txtNoButton, uiNoButton) \
    X(txtAbortButton, uiAbortButton) \
    X(txtRetryButton, uiRetryButton) \
    X(txtIgnoreButton, uiIgnoreButton) \
    X(txtAllButton, uiAllButton) \
    X(txtHelpButton, uiHelpButton) \
    X(txtWarningCaption, uiWarningCaption) \
    X(txtErrorCaption, uiErrorCaption) \
    X(txtInformationCaption, uiInformationCaption) \
    X(txtConfirmationCaption, uiConfirmationCaption) \
    X(txtNewScript, 559)              \
    X(txtSchedulingScripts, 773)      \
    X(txtNewScriptPrompt, 842)        \
    X(txtSelectScriptPrompt, 843)     \
    X(txtCannotAccessFile, uiCannotAccessFile) \
    X(txtCheckWriteAccess, uiCheckWriteAccess) \
    X(txtNotAvailableInBuild, 959)    \
    /* install, associations and the settings dialog */ \
    X(txtVornixArchive, 418)          \
    X(txtAllFilesFilter, 518)         \
    X(txtAboutToRemove, 590)          \
    X(txtSureToContinue, 591)         \
    X(txtConfigFileFilter, 619)       \
    X(txtOpenTitle, 620)              \
    X(txtTemporaryFolder, 634)        \
    /* operation prompts and the progress window */ \
    X(txtPromptAborting, 105)         \
    X(txtPromptDiskMissing, 652)      \
    X(txtPromptZipArchivePart, 841)   \
    /* shell controls and the extract, file and disk dialogs */ \
    X(txtNewFolderName, 3310)         \
    /* main window */                 \
    X(txtListingDateFormat, 883)      \
    X(txtShortDateFormat, 911)        \
    X(txtMenuFile, 9500)              \
    X(txtMenuActions, 9501)           \
    X(txtMenuTools, 9502)             \
    X(txtMenuReopen, 9503)            \
    X(txtMenuClearHistory, 9504)      \
    /* command line */                \
    X(txtNoDisplay, 9610)             \
    X(txtUnknownCommand, 9611)        \
    X(txtTooManyArguments, 9612)      \
    X(txtNoFreeArchiveName, 9613)     \
    X(txtErrorPrefix, 9614)           \
    X(txtFileNotFound, 9615)          \
    X(txtFolderIsNotArchive, 9616)    \
    X(txtFolderNotWritable, 9617)     \
    X(txtArgumentNotUsed, 9618)       \
    X(txtArgumentNotANumber, 9619)    \
    X(txtArgumentNamesAFile, 9620)    \
    X(txtNothingToDo, 9621)           \
    X(txtUninstallNeedsMute, 9622)    \
    /* window commands */             \
    X(txtCabinetExtractTip, 69)       \
    X(txtArchiveFilter, 736)          \
    X(txtCannotAddToType, 757)        \
    X(txtScannerExitCode, 9650)       \
    X(txtScanCancelled, 9651)         \
    /* closing the window */          \
    X(txtCloseWhileRunning, 9790)     \
    X(txtSettingsNotSaved, 9791)      \
    X(txtSeparator, 9999)

// The texts the window, its dialogs and its events show, named where they
// are used.
#define VORNIX_ARCHIVER_WINDOW_TEXT_IDS(X) \
    X(txtModifiedLabel, 32)            \
    X(txtSizeLabel, 33)                \
    X(txtPackedLabel, 34)              \
    X(txtRatioLabel, 35)               \
    X(txtDeleteSelectedQuestion, 40)   \
    X(txtSelectFilesToDelete, 41)      \
    X(txtExtractingVerb, 42)           \
    X(txtUnknownFormat, 44)            \
    X(txtSelectedCount, 46)            \
    X(txtFilesLabel, 47)               \
    X(txtNotForThisType, 48)           \
    X(txtExtractingFrom, 49)           \
    X(txtExtractingFiles, 50)          \
    X(txtAddingTo, 52)                 \
    X(txtAddingFiles, 53)              \
    X(txtDeletingFrom, 54)             \
    X(txtDeletingFiles, 55)            \
    X(txtCopyingToTarget, 56)          \
    X(txtIsProtectedFile, 57)          \
    X(txtWriteToThisFile, 58)          \
    X(txtScanningFolder, 59)           \
    X(txtArchiveHoldsFile, 60)         \
    X(txtListingDateTimeFormat, 61)    \
    X(txtReadingArchiveInfo, 62)       \
    X(txtNewArchiveTitle, 63)          \
    X(txtArchiveExistsOpenIt, 64)      \
    X(txtCompressesOnlySome, 65)       \
    X(txtContinueQuestion, 70)         \
    X(txtOpenArchiveTitle, 72)         \
    X(txtCannotViewFile, 73)           \
    X(txtDontCompress, 74)             \
    X(txtCompress, 75)                 \
    X(txtAddingFilesTo, 76)            \
    X(txtAddingVerb, 79)               \
    X(txtScannerNotConfigured, 81)     \
    X(txtConfigureNowQuestion, 82)     \
    X(txtScannerFailed, 83)            \
    X(txtShortDateTimeFormat, 84)      \
    X(txtDiskNotWholeZip, 85)          \
    X(txtInsertDiskNumber, 86)         \
    X(txtDiskOfSpannedSet, 87)         \
    X(txtArchiveHoldsFileOverwrite, 88) \
    X(txtTestingFiles, 100)            \
    X(txtDeletingFilesFrom, 101)       \
    X(txtDeletingEllipsis, 103)        \
    X(txtInsertArchive, 106)           \
    X(txtDiskLabel, 107)               \
    X(txtExtractingMultiDisk, 108)     \
    X(txtSearchStarting, 176)          \
    X(txtSearchFilesCount, 177)        \
    X(txtSearchKBytes, 178)            \
    X(txtSearchTime, 179)              \
    X(txtSearching, 180)               \
    X(txtFilesWord, 193)               \
    X(txtTestFailed, 300)              \
    X(txtNotInMultiDisk, 311)          \
    X(txtUnexpectedError, 321)         \
    X(txtDeletingOriginalOnDisk, 333)  \
    X(txtCleaningRemovableDisk, 334)   \
    X(txtCannotCreateFolder, 335)      \
    X(txtCheckDiskInserted, 336)       \
    X(txtAddingLog, 353)               \
    X(txtTestingLog, 354)              \
    X(txtFreeSpace, 360)               \
    X(txtFilesCountLabel, 365)         \
    X(txtFoldersCountLabel, 366)       \
    X(txtSizeCountLabel, 367)          \
    X(txtPasswordMismatch, 394)        \
    X(txtPleaseRetry, 395)             \
    X(txtNotFoundWord, 407)            \
    X(txtCreateItQuestion, 408)        \
    X(txtCannotCreateThisFolder, 409)  \
    X(txtTypeNotAvailable, 419)        \
    X(txtTypeNotSupported, 420)        \
    X(txtTypeError, 421)               \
    X(txtTypeUnknown, 422)             \
    X(txtFileTypeNotSupported, 423)    \
    X(txtExtractingLog, 480)           \
    X(txtFolderItem, 500)              \
    X(txtZipArchiveTitle, 574)         \
    X(txtAnalysingArchives, 617)       \
    X(txtNewFileName, 618)             \
    X(txtMailClientFailed, 626)        \
    X(txtLevelFast, 635)               \
    X(txtLevelMaximum, 636)            \
    X(txtLevelNormal, 637)             \
    X(txtFileWord, 640)                \
    X(txtAddFilesAction, 648)          \
    X(txtMoveFilesAction, 649)         \
    X(txtOfWord, 684)                  \
    X(txtScriptFoundNoFile, 691)       \
    X(txtInsertLastDisk, 692)          \
    X(txtChangedUpdateQuestion, 697)   \
    X(txtGzipPerFile, 698)             \
    X(txtOpenOrCreateFirst, 699)       \
    X(txtCannotRepair, 718)            \
    X(txtRepaired, 732)                \
    X(txtFileSingular, 735)            \
    X(txtFailedWord, 747)              \
    X(txtNoErrorsIn, 748)              \
    X(txtTestSummary, 749)             \
    X(txtViewLogQuestion, 751)         \
    X(txtToWord, 752)                  \
    X(txtCannotOpenArchive, 754)       \
    X(txtCannotAddToCabinet, 756)      \
    X(txtOpenArchiveFirst, 758)        \
    X(txtOpenArchiveForSfx, 759)       \
    X(txtSaveButton, 765)              \
    X(txtFloppySize, 778)              \
    X(txtInsertNextDisk, 779)          \
    X(txtSelectFolderForTypes, 831)    \
    X(txtArchiveComment, 892)          \
    X(txtPasswordNotSet, 897)          \
    X(txtPasswordSet, 898)             \
    X(txtAllDecompressors, 902)        \
    X(txtNewEpisodes, 914)             \
    X(txtSelectFileToInstall, 916)     \
    X(txtOriginalFileDate, 926)        \
    X(txtSystemDate, 927)              \
    X(txtMaxDate, 928)                 \
    X(txtCrcCheckFailed, 5151)         \
    X(txtCannotCreateFolderShort, 5157) \
    X(txtFolderWriteProtected, 5171)   \
    X(txtInsertFirstDisk, 5905)        \
    X(txtInsertLastDiskOfSet, 5906)    \
    X(txtAllArchivesFilter, 6001)

namespace vornix {

enum TextId : int32_t {
#define VORNIX_TEXT_ENUM(name, id) name = id,
    VORNIX_ARCHIVER_TEXT_IDS(VORNIX_TEXT_ENUM)
    VORNIX_ARCHIVER_WINDOW_TEXT_IDS(VORNIX_TEXT_ENUM)
#undef VORNIX_TEXT_ENUM
};

struct NamedTextId {
    const char* Name;
    int32_t Id;
};

inline constexpr NamedTextId kNamedTextIds[] = {
#define VORNIX_TEXT_ENTRY(name, id) {#name, id},
    VORNIX_ARCHIVER_TEXT_IDS(VORNIX_TEXT_ENTRY)
    VORNIX_ARCHIVER_WINDOW_TEXT_IDS(VORNIX_TEXT_ENTRY)
#undef VORNIX_TEXT_ENTRY
};

}  // namespace vornix

// ---- Add-files dialog and its companions: texts of our own ----------------------------------
namespace vornix {

enum AddDialogTextId : int32_t {
    kAddFormatGroupText = 9380,    // the format radios' group
    kAddCommentGroupText = 9381,   // the comment memo's group
    kAddSetPasswordText = 9382,    // hint of the password button that sets it
    kAddClearPasswordText = 9383,  // hint of the button that clears it
    kAddRemoveItemText = 9384,     // caption of the remove button
};

}  // namespace vornix

// ---- Archive operations: texts of our own ---------------------------------------------------
namespace vornix {

enum OperationTextId : int32_t {
    kTxtSplitUnavailable = 9636,  // parts were asked for while no splitter is connected
};

// The formats in the window: texts of our own.
enum FormatsTextId : int32_t {
    kTxtCipherUnavailable = 9740,  // a password for a format that cannot encrypt with the chosen cipher
};

}  // namespace vornix

// ---- Opening entries and the open-with chooser: texts of our own ------------------------------
namespace vornix {

enum OpenEntryTextId : int32_t {
    kTxtOpenWithChoose = 9670,        // the chooser's label above the list
    kTxtOpenWithOther = 9671,         // the list's last row, which asks for any program file
    kTxtOpenWithPickProgram = 9672,   // title of the file dialog of that row
    kTxtOpenWithStartFailed = 9673,   // the chosen program could not be started
};

}  // namespace vornix
