#pragma once
// The operation runner: one archive operation (extract, test, add, delete)
// run with the components of that run and reported to the caller's sink.
//
// The runner binds the events of the component it runs to its sink for the
// length of the run and puts the component's previous handlers back
// afterwards. By default it makes its own components for each run, so a run
// started from inside another run's event (a sink that pumps window events
// and lets the user start a second one) has nothing in common with the first.
// A caller that keeps components of its own (the main window) hands them in
// through TRunComponents.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/app/operations/operation_sink.h"
#include "archiver/engine/component/arc_types.h"
#include "rtl/strings.h"

namespace rtl {
class TComponent;
}

namespace vornix {

class TZipCommon;
class TCustomCClass;
class TCustomDClass;
class TZipCheck;
class TQuarvo;

// Where a run's components come from.
class TRunComponents {
public:
    virtual ~TRunComponents() = default;
    // The lister that detects the archive's type (and lists it).
    virtual TQuarvo& Lister() = 0;
    // The component that reads, writes or tests an archive of `type`; null
    // when there is none for it.
    virtual TZipCommon* ReaderOfType(TArcType type) = 0;
    virtual TZipCommon* WriterOfType(TArcType type) = 0;
    virtual TZipCheck* Tester() = 0;
};

// Components of one run, made when first asked for and freed with it.
class TOwnRunComponents : public TRunComponents {
public:
    TOwnRunComponents();
    ~TOwnRunComponents() override;
    TQuarvo& Lister() override;
    TZipCommon* ReaderOfType(TArcType type) override;
    TZipCommon* WriterOfType(TArcType type) override;
    TZipCheck* Tester() override;

private:
    std::unique_ptr<rtl::TComponent> owner_;
    TQuarvo* lister_ = nullptr;
    TZipCheck* tester_ = nullptr;
    std::vector<std::pair<TArcType, TZipCommon*>> readers_, writers_;
};

struct TExtractRequest {
    std::string Archive;
    // Masks of the entries; exactly "*" means every entry.
    rtl::TStringList FileSpecs;
    // Empty: a new temporary folder below TempFolder (returned in the run's
    // Folder).
    std::string Destination;
    std::string TempFolder;
    bool UseStoredDirs = true;
    int32_t OverwriteMode = 7;
    std::string Password;
};

struct TTestRequest {
    std::string Archive;
    rtl::TStringList FileSpecs;  // empty: every entry
    std::string Password;
};

struct TAddRequest {
    std::string Archive;
    rtl::TStringList FileSpecs;
    rtl::TStringList ExcludeSpecs;
    bool Recurse = true;
    TStoredDirNames StoredDirNames = TStoredDirNames::sdRelative;
    int32_t OverwriteMode = 5;
    std::string Password;
    // 0 stores; 1-3 deflate fast, normal, maximum (zip writers); -1 leaves
    // the writer's method as it is.
    int Level = -1;
    // Where the writer builds the new archive before it takes its place
    // (empty: its own default).
    std::string TempDir;
    // The type of an archive that is not there yet.
    TArcType NewType = TArcType::atZip;
};

struct TDeleteRequest {
    std::string Archive;
    rtl::TStringList Names;
    std::string TempDir;
};

class TOperationRunner {
public:
    // `components` null: the runner makes its own for each run.
    explicit TOperationRunner(TOperationSink& sink, TRunComponents* components = nullptr, int context = 0);
    ~TOperationRunner();
    TOperationRunner(const TOperationRunner&) = delete;
    TOperationRunner& operator=(const TOperationRunner&) = delete;

    // Each returns the record of its run (its outcome, the folder used); the
    // sink has heard everything on the way.
    const TOperationRun& Extract(const TExtractRequest& Request);
    const TOperationRun& Test(const TTestRequest& Request);
    const TOperationRun& Add(const TAddRequest& Request);
    const TOperationRun& Delete(const TDeleteRequest& Request);

    // The record of the last (or the running) run.
    const TOperationRun& Run() const { return run_; }
    // True while one of this runner's operations runs.
    bool Running() const { return running_; }
    // Asks the running component to stop.
    void Cancel();
    // Cancels every run in progress in this thread, the innermost first
    // (an Abort button or an interrupt does not know which run is whose).
    static void CancelAll();
    // True while any runner of this thread runs.
    static bool AnyRunning();

private:
    class TBinding;
    TRunComponents& Components();
    // The archive's type, or a refusal told to the sink (false).
    bool Detect(const std::string& archive);
    void Begin(TOperationKind kind, const std::string& archive);

    TOperationSink& sink_;
    TRunComponents* given_;
    std::unique_ptr<TOwnRunComponents> own_;
    int context_;
    TOperationRun run_;
    bool running_ = false;
    // The last error of the entry being read, so that its end does not
    // report the same failure twice.
    std::string entryErrorFile_;
    int32_t entryErrorCode_ = 0;
    std::function<void(const std::string&, const std::string&, int32_t)> reportError_;
};

}  // namespace vornix

namespace vornix {

// A new component of the kind the program uses for `type`, set up as every
// caller uses it, owned by `owner`; null when there is none for the type.
TZipCommon* CreateRunReader(TArcType type, rtl::TComponent* owner);
TZipCommon* CreateRunWriter(TArcType type, rtl::TComponent* owner);
TZipCheck* CreateRunTester(rtl::TComponent* owner);

// Renames `from` to `to` unless something stands at `to` already.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace vornix
