/*
 * Carries out an extraction verb: it works out the archives, passes them one by one to the
 * operation runner and merges the results into the caller's outcome. ExtractVerbRunsAlone tells
 * beforehand whether the words can be handled without the window, and RunExtractVerb does the
 * work. Both read the list file for themselves when the verb names one. Hiding the progress window
 * and deleting temporary folders come after the guarded part, so they also follow a run that
 * failed with an exception.
 */
#include "archiver/app/command_line/extract_verb.h"

#include <filesystem>

#include "archiver/app/command_line/command_line_sink.h"
#include "archiver/app/command_line/list_file.h"
#include "archiver/app/dropped_errors.h"
#include "archiver/app/language_texts.h"
#include "archiver/app/operations/operation_runner.h"
#include "archiver/app/prompts/progress_window.h"
#include "archiver/app/text_ids.h"
#include "archiver/app/vornix_settings.h"
#include "archiver/formats/lister/lister.h"
#include "rtl/sysutils.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// The lines of a list file that name something: trimmed, blank lines left
// out (a list ending in an empty line must not become one more item).
std::vector<std::string> TrimmedLines(const std::string& listFile) {
    std::vector<std::string> out;
    for (const std::string& line : ReadListFile(listFile)) {
        std::string t = rtl::Trim(line);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

// The archives an E verb names.
std::vector<std::string> ArchivesOf(const TCommandWords& w) {
    if (!w.Options.Q) return {w.Words[1]};
    std::error_code ec;
    // Gives an empty list where ReadListFile would throw. ExtractVerbRunsAlone then answers true,
    // and Run is the one that reports the missing list.
    if (!fs::is_regular_file(w.Words[1], ec)) return {};
    return TrimmedLines(w.Words[1]);
}

// A path that is not a regular file counts as no self-extractor, so it takes the normal route and
// fails there. The error_code overload keeps the file test from throwing.
bool IsZipSelfExtractor(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    TQuarvo probe;
    probe.SetArchiveFile(path);
    return probe.ArcType() == TArcType::atZipExe;
}

class TExtractVerb {
public:
    TExtractVerb(const TCommandWords& w, TVerbContext& c)
        : w_(w),
          c_(c),
          sink_(c.Log, c.ShowLog, c.Parent),
          runner_(sink_, nullptr, 25 /* the command line's operation tag */) {}

    void Run();

private:
    const std::string& Arg(size_t n) const { return w_.Words[n]; }
    void Fail(const std::string& text) {
        c_.Outcome.Fail();
        ShowRunFailure(text);
    }
    void ExtractOne(const std::string& archive, const std::vector<std::string>& specs, const std::string& folder,
                    bool storedDirs, int32_t overwrite);

    // Both are references, so the words and the context must outlive this object.
    const TCommandWords& w_;
    TVerbContext& c_;
    // Must stay declared before runner_, which is constructed from it; members are initialised in
    // declaration order, whatever the initialiser list says.
    TCommandLineSink sink_;
    TOperationRunner runner_;
    std::vector<std::string> temporary_;
};

void TExtractVerb::ExtractOne(const std::string& archive, const std::vector<std::string>& specs,
                              const std::string& folder, bool storedDirs, int32_t overwrite) {
    // The callback is tested first, so without one the archive is not probed. With one, the
    // callback takes over completely: no result is merged here and no temporary folder is
    // recorded.
    if (c_.ExtractSelfExtractor && IsZipSelfExtractor(archive)) {
        c_.ExtractSelfExtractor(archive, specs, folder, storedDirs, overwrite);
        return;
    }
    TExtractRequest request;
    request.Archive = archive;
    for (const std::string& s : specs) request.FileSpecs.Add(s);
    request.Destination = folder;
    request.TempFolder = c_.Settings.TempFolder;
    request.UseStoredDirs = storedDirs;
    request.OverwriteMode = overwrite;
    const TOperationRun& run = runner_.Extract(request);
    // A folder of the run's own (no destination given) lives as long as
    // the run, as the window's temporary items do.
    if (folder.empty() && !run.Folder.empty()) temporary_.push_back(run.Folder);
    // Merged before the check below, so the outcome already holds this run's counts when Fail adds
    // its failure and shows the message.
    c_.Outcome.Merge(run.Outcome);
    // A run that found nothing to do fails the verb (said, unless a failure
    // was said already).
    if (run.Outcome.Entries() == 0 && !run.Outcome.Failed()) Fail(LanguageText(txtNothingToDo) + " " + archive);
}

void TExtractVerb::Run() {
    const TCommandOptions& o = w_.Options;
    // With MCXT the settings decide the progress window, else the letter H.
    const bool progress = w_.Mcxt ? c_.Settings.ShowExtractProgress : !o.H;
    // The values the sink's FileExists switches on: 0 asks about an existing file, 5 overwrites it
    // without a question.
    const int32_t overwrite = o.O ? 0 : 5;
    c_.Settings.SoundsAllowed = false;
    Guarded([&] {
        try {
            if (!o.Q) {
                // Archive, destination, [masks].
                std::vector<std::string> specs;
                size_t start = 0;
                for (;;) {
                    const size_t comma = Arg(3).find(',', start);
                    // Without a further comma the count becomes huge and substr cuts it off at the
                    // end of the text. "*.txt, ,*.doc" gives two masks, as the blank piece is
                    // dropped.
                    const std::string piece = rtl::Trim(Arg(3).substr(start, comma - start));
                    if (!piece.empty()) specs.push_back(piece);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
                if (specs.empty()) specs.push_back("*.*");
                if (progress) ShowProgressWindow(true, false);
                ExtractOne(Arg(1), specs, Arg(2), o.C, overwrite);
                return;
            }
            // A list of archives into one folder, or one subfolder each (P).
            std::error_code ec;
            // Checked before reading, so that the message can tell a folder given as the list from
            // a file that does not exist.
            if (!fs::is_regular_file(Arg(1), ec)) {
                Fail(LanguageText(fs::is_directory(Arg(1), ec) ? txtFolderIsNotArchive : txtFileNotFound) + " " +
                     Arg(1));
                return;
            }
            const std::vector<std::string> archives = TrimmedLines(Arg(1));
            if (archives.empty()) Fail(LanguageText(txtNothingToDo) + " " + Arg(1));
            if (progress) ShowProgressWindow(true, false);
            for (const std::string& archive : archives) {
                // Starts again from the given folder on each pass, or the subfolders would nest.
                // With P, folder "out" and archive "docs/a.zip" give the subfolder "a" in "out".
                std::string folder = Arg(2);
                if (o.P)
                    folder = rtl::IncludeTrailingPathDelimiter(folder) +
                             rtl::ChangeFileExt(rtl::ExtractFileName(archive), "");
                ExtractOne(archive, {"*"}, folder, o.C, overwrite);
            }
        } catch (...) {
            // The exception is dropped further out, so the failure has to be noted here or the
            // caller would not learn of it.
            c_.Outcome.Fail();
            throw;
        }
    });
    ShowProgressWindow(false, false);
    // Holds just folders of runs that had no destination, so a folder the user named is not
    // deleted here. Errors go into ec, and one folder that cannot be removed does not keep the
    // others.
    for (const std::string& folder : temporary_) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

}  // namespace

bool ExtractVerbRunsAlone(const TCommandWords& Words) {
    if (Words.Kind != TCommandVerb::cvExtract || Words.Options.S) return false;
    // Comes before ArchivesOf, so words with an unusable argument are turned down without opening
    // a file.
    if (UnusableArgument(Words).Fault != TArgumentFault::afNone) return false;
    // One self-extractor in a list is enough to turn down the whole verb.
    for (const std::string& archive : ArchivesOf(Words))
        if (IsZipSelfExtractor(archive)) return false;
    return true;
}

void RunExtractVerb(const TCommandWords& Words, TVerbContext& Context) {
    TExtractVerb verb(Words, Context);
    verb.Run();
}

}  // namespace vornix
