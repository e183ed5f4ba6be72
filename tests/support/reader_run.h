#pragma once
// One run of an archive reader as the reader suites make it: every entry
// extracted (or tested) below an output folder with its stored folders,
// and what the run said collected: error codes, the verdict OnEnd heard
// for each name, the names begun, the volumes asked for and the count.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archiver/engine/reader/reader_base.h"

namespace testsupport {

struct ReaderRun {
    std::vector<int> errors;
    std::map<std::string, bool> ends;
    std::vector<std::string> begun;
    std::vector<int> volumes;
    int count = 0;
    int asked = 0;  // OnGetPassword calls

    bool AllPassed() const {
        return !ends.empty() && std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e.second; });
    }
    bool Reported(int code) const { return std::find(errors.begin(), errors.end(), code) != errors.end(); }
};

struct ReaderOptions {
    bool test = false;
    std::vector<std::string> fileSpec{"*"};
    bool createStoredDirs = true;
    bool restoreAttr = true;
    // Archives whose start the detection does not know (hand-made ones).
    std::optional<vornix::Int64> archiveStart;
    std::string password;
    // OnGetPassword's answers in turn; the last repeats. None: no handler.
    std::vector<std::string> answers;
    // OnNextVolume grants the volumes that exist.
    bool volumes = true;
    bool onEnd = true;
    // OnEnd's names kept as their last component only.
    bool endsByFileName = false;
    // OnBegin records the names (and extracts each).
    bool recordBegun = false;
    bool confirm = false;
    // OnFileExists's answer, when set.
    std::optional<vornix::TOverwriteMode> answer;
};

// Sets `z` up for a run of `archive` into `out` and collects into `r`,
// which must outlive the run (the options are copied).
template <class TReader>
void PrepareReader(TReader& z, ReaderRun& r, const std::filesystem::path& archive, const std::filesystem::path& out,
                   const ReaderOptions& o) {
    z.SetArchiveFile(archive.string());
    if (o.archiveStart) z.ArchiveStart = *o.archiveStart;
    z.SetExtractDir(out.string() + "/");
    for (const auto& s : o.fileSpec) z.FileSpec.Add(s);
    z.CreateStoredDirs = o.createStoredDirs;
    z.RestoreFileAttr = o.restoreAttr;
    z.ConfirmOverwrites = o.confirm;
    if (!o.password.empty()) z.Password = o.password;
    z.OnError = [&r](rtl::TObject*, const vornix::String&, const vornix::String&, const vornix::String&,
                     vornix::Integer code) { r.errors.push_back(code); };
    if (o.onEnd)
        z.OnEnd = [&r, byName = o.endsByFileName](rtl::TObject*, const vornix::String& name, bool pass) {
            r.ends[byName ? std::filesystem::path(name).filename().string() : name] = pass;
        };
    if (o.recordBegun)
        z.OnBegin = [&r](rtl::TObject*, const vornix::String& name, vornix::Integer, bool& extract) {
            r.begun.push_back(name);
            extract = true;
        };
    if (o.answer)
        z.OnFileExists = [answer = *o.answer](rtl::TObject*, const vornix::String&, vornix::String&,
                                              vornix::TOverwriteMode& mode) { mode = answer; };
    if (!o.answers.empty())
        z.OnGetPassword = [&r, answers = o.answers](rtl::TObject*, const vornix::String&, vornix::String& pw,
                                                    vornix::TSeedKeyRecord&, vornix::TSeedKeyRecord&, bool& again) {
            pw = answers[std::min(size_t(r.asked), answers.size() - 1)];
            ++r.asked;
            again = true;
        };
    if (o.volumes)
        z.OnNextVolume = [&r](rtl::TObject*, vornix::String&, vornix::Integer id, bool exists, bool& cancel) {
            r.volumes.push_back(id);
            cancel = !exists;
        };
}

template <class TReader>
ReaderRun RunReader(const std::filesystem::path& archive, const std::filesystem::path& out,
                    const ReaderOptions& o = {}) {
    TReader z;
    ReaderRun r;
    PrepareReader(z, r, archive, out, o);
    r.count = o.test ? z.Test() : z.Extract();
    return r;
}

}  // namespace testsupport
