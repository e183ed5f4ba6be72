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

namespace vornix {

enum TextId : int32_t {
#define VORNIX_TEXT_ENUM(name, id) name = id,
    VORNIX_ARCHIVER_TEXT_IDS(VORNIX_TEXT_ENUM)
#undef VORNIX_TEXT_ENUM
};

struct NamedTextId {
    const char* Name;
    int32_t Id;
};

inline constexpr NamedTextId kNamedTextIds[] = {
#define VORNIX_TEXT_ENTRY(name, id) {#name, id},
    VORNIX_ARCHIVER_TEXT_IDS(VORNIX_TEXT_ENTRY)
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
