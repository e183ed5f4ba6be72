/*
 * Puts the overwrite question for an extracted file on screen and turns the answer into a dialog
 * result and, perhaps, a new path. The existing file's size and date come from the disk, the
 * archived entry's from the reader, and both dates pass through ModifiedText. The name is shown
 * relative to the extraction folder, and JoinTypedName brings an edited one back to a full path
 * under that folder.
 */
#include "archiver/app/operations/operation_prompts.h"

#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>

#include "archiver/app/file_routines.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/main_window/listing_table.h"
#include "archiver/app/main_window/main_window_events_values.h"
#include "archiver/app/prompts/overwrite_prompt.h"
#include "ui/run_modal.h"
#include "archiver/app/text_routines.h"
#include "archiver/engine/component/zip_common.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

void SetLabel(QLabel* label, const std::string& text) {
    if (label) label->setText(QString::fromStdString(text));
}

// The name a user typed in an overwrite question, taken relative to `base`
// (a folder without a trailing separator): "" when it would leave it.
std::string JoinTypedName(const std::string& base, const std::string& typed) {
    const std::string name = NormalizeNewName(typed);
    if (name.empty()) return {};
    size_t start = 0;
    while (start <= name.size()) {
        // Without a further slash find gives npos, which min turns into the end of the name; start
        // then becomes size + 1 and the loop ends. "a/../b" is refused at its second part, while
        // "a..b" passes because whole parts are compared.
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part == ".." || part == ".") return {};
        start = end + 1;
    }
    return rtl::IncludeTrailingPathDelimiter(base) + name;
}

}  // namespace

std::string ModifiedText(rtl::TDateTime date) {
    std::string format = LanguageText(txtListingDateTimeFormat);
    if (format.empty()) format = "dd/mm/yyyy hh:nn";
    return LanguageText(txtModifiedLabel) + " " + FormatListingDate(format, date.Value);
}

int AskExtractedFileExists(QWidget* parent, TZipCommon* reader, const std::string& FileName,
                           std::string& NewFileName, const QIcon& icon) {
    TfrmOverwrite dialog(parent);
    dialog.TituloLbl->setText(
        QString::fromStdString(LanguageText(txtArchiveHoldsFileOverwrite) + "\"" + rtl::ExtractFileName(FileName) + "\""));
    int64_t existing = 0;
    GetFileSize64(FileName, existing);
    struct stat st {};
    // When stat fails the label gets NoEntryDate, not a date made from the zeroed st.
    const bool exists = ::stat(FileName.c_str(), &st) == 0;
    SetLabel(dialog.TamanhoOriginalLbl, FormatFloatPattern("#,###,###", double(existing), UserSeparators()) + " bytes.");
    SetLabel(dialog.DataOriginalLbl,
             ModifiedText(exists ? rtl::UnixToLocalDateTime(st.st_mtim.tv_sec) : NoEntryDate()));
    TEntryValues entry;
    entry.Date = NoEntryDate();
    if (reader) {
        const TArcType type = reader->ArcType();
        entry = ReaderEntryValues(type, *reader);
        if (type == TArcType::atGZip) entry.Size = existing;
    }
    SetLabel(dialog.TamanhoDestinoLbl,
             FormatFloatPattern("#,###,##0", double(entry.Size), UserSeparators()) + " bytes.");
    SetLabel(dialog.DataDestinoLbl, ModifiedText(entry.Date));
    if (!icon.isNull()) {
        dialog.Image2->setPixmap(icon.pixmap(32, 32));
        dialog.Image3->setPixmap(icon.pixmap(32, 32));
    }
    // The box holds the name below the output folder: what the user types
    // there is read the same way.
    const std::string base = reader ? rtl::ExcludeTrailingPathDelimiter(reader->ExtractDir()) : std::string();
    std::string shown = FileName;
    // The slash is part of the comparison: with base "/out", "/out/a/b.txt" is shown as "a/b.txt"
    // but "/out2/x" stays whole.
    if (!base.empty() && FileName.size() > base.size() + 1 && FileName.compare(0, base.size() + 1, base + "/") == 0)
        shown = FileName.substr(base.size() + 1);
    dialog.ShowNewName(true);
    dialog.NovoArquivoEdit->setEnabled(true);
    dialog.NovoArquivoEdit->setText(QString::fromStdString(shown));
    const int result = RunModal(dialog);
    const std::string typed = dialog.NovoArquivoEdit->text().toStdString();
    // NewFileName can change whichever button closed the dialog, but not when the text equals the
    // normalized shown name or the joined path is refused. Without a base, the file's own folder
    // stands in for it.
    if (typed != NormalizeNewName(shown)) {
        const std::string joined = JoinTypedName(base.empty() ? rtl::ExtractFileDir(FileName) : base, typed);
        if (!joined.empty()) NewFileName = joined;
    }
    return result;
}

}  // namespace vornix
