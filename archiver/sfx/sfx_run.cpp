/*
 * Leads the user through a self-extraction. Run reads the container first, since it holds the
 * texts and settings, then shows the licence, settles the destination and extracts; the readme,
 * the menu entries and the program follow only when extraction succeeded. The steps share block_,
 * the message values in values_, the path variables in context_ and the list of things created. A
 * Ctrl+C is put to the user by ConfirmAbort, and aborted_ carries a confirmed one out of the
 * engine's callbacks. Nobody at the terminal means no questions, no menu entries and no program
 * start.
 */
#include "archiver/sfx/sfx_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "archiver/engine/component/arc_types.h"
#include "archiver/engine/component/engine_errors.h"
#include "archiver/engine/files/safe_paths.h"
#include "archiver/formats/zip/unzip.h"
#include "archiver/sfx/sfx_container.h"
#include "archiver/sfx/sfx_desktop.h"
#include "archiver/sfx/sfx_variables.h"
#include "platform/hooks.h"
#include "platform/process.h"

namespace vornix::sfx {

namespace {

// Slots of the block's texts.
namespace msg {
// Positions in the block's Messages, so they follow the block's layout and cannot be renumbered
// here; the same holds for the buttons and strings below.
constexpr int kSuccess = 0, kError = 1, kFolderError = 2, kIntroduction = 3, kLicence = 4, kDestination = 5,
              kPassword = 6, kAbort = 9, kCreateFolder = 10, kOverwrite = 11, kExtracting = 12;
}
namespace btn {
constexpr int kYes = 5, kNo = 6, kAll = 7, kNone = 8, kAgree = 11, kRefuse = 12;
}
namespace str {
constexpr int kProgress = 0, kTitle = 1, kDestinationLabel = 2;
}

// Ends at "/" or ".", both one character long, which is what stops the walk up in MakeDestination.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// lstat, so a link that leads nowhere still counts as something that was there before this run.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder will do as a destination.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names we refuse outright instead of letting the join strip them: a name
// that tries to climb out, starts at a root or a drive, or hides control
// characters is a name nobody made by accident.
bool RefusedName(const std::string& name) {
    // An empty name climbs nowhere, so it is not refused by this test.
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    // A letter and a colon are enough: "c:x" is refused as well as "c:\x".
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // Only a whole part equal to ".." is refused, with either slash as separator: "a/../b" and
        // "a\..\b" are, while "a..b" and "..." pass.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// One object serves one run: the lists, the values and aborted_ are filled as it goes and not
// reset. It keeps references to the options and their console, so both must outlive it and the
// console pointer must not be null.
class TRun {
public:
    TRun(const TSfxRunOptions& o) : o_(o), c_(*o.Console) {}

    int Run();

private:
    const std::string& Msg(int slot) const { return block_.Settings.Messages[size_t(slot)]; }
    const std::string& Str(int slot) const { return block_.Settings.Strings[size_t(slot)]; }
    const std::string& Btn(int slot) const { return block_.Settings.Buttons[size_t(slot)]; }
    // Our own texts in the block's language, in contrast to Msg, Str and Btn, which give the
    // builder's.
    std::string Text(Integer number) const { return SfxText(number, block_.LanguageBase); }
    std::string Expand(const std::string& text) const { return ExpandSfxMessage(text, values_); }

    // A failure: message 1 with the number (or, without a message 1, our
    // text and the number) on stderr.
    int Fail(Integer number, int exitCode = kExitFailed) {
        // Set first, because Expand takes the number from values_.
        values_.Error = std::to_string(number);
        if (!Msg(msg::kError).empty()) c_.Complain(Expand(Msg(msg::kError)));
        else c_.Complain("#" + values_.Error + " " + Text(number));
        return exitCode;
    }
    // Yes (true) or No to `question`; `aborted` set when Ctrl+C was
    // confirmed or the input ended.
    bool AskYesNo(const std::string& question);
    // Asks until answered; -1 when aborted.
    int Ask(const std::string& question, const std::vector<int>& buttons);
    // Ctrl+C: the abort confirmation; true when the user confirmed it.
    bool ConfirmAbort();

    int ChooseDestination();
    bool MakeDestination();
    int Extract();
    void ShowReadme();
    void InstallMenu();
    int RunProgram();
    void RemoveCreated();

    const TSfxRunOptions& o_;
    TSfxConsole& c_;
    TSfxBlock block_;
    TSfxContainer container_;
    TSfxFolderContext context_;
    TSfxMessageValues values_;
    TSfxFolder destination_;
    // Once true it stays true; the callbacks and the later steps look at it before they ask or
    // start something.
    bool aborted_ = false;
    // What this run made, for the install mode: files, then folders.
    std::vector<std::string> createdFiles_;
    // Extract adds its paths before anything is unpacked, so both lists may name things that were
    // not made in the end. RemoveCreated has to cope with that.
    std::vector<std::string> createdFolders_;
};

bool TRun::ConfirmAbort() {
    // The abort question itself cannot be interrupted into another one.
    const std::string& text = Msg(msg::kAbort);
    int index = -1;
    const TReadResult r = c_.Choose(Expand(text), {Btn(btn::kYes), Btn(btn::kNo)}, index);
    // Drops a Ctrl+C pressed during this question, which would otherwise bring the question up
    // again at the next check.
    c_.TakeInterrupt();
    if (r == TReadResult::Ended) return true;
    // A second Ctrl+C counts as a yes, and so does the end of the input, where no answer can come
    // any more.
    if (r == TReadResult::Interrupted) return true;
    return index == 0;
}

// The result is the position in `buttons`, not the button's slot: for Yes, No, All, None an answer
// of All gives 2. A declined abort puts the same question again.
int TRun::Ask(const std::string& question, const std::vector<int>& buttons) {
    std::vector<std::string> captions;
    for (int b : buttons) captions.push_back(Btn(b));
    std::string shown = question;
    for (;;) {
        int index = -1;
        const TReadResult r = c_.Choose(shown, captions, index);
        if (r == TReadResult::Ok) return index;
        if (r == TReadResult::Ended) {
            aborted_ = true;
            return -1;
        }
        // Choose has already reported this key press, so it is taken here before the confirmation
        // is asked.
        c_.TakeInterrupt();
        if (ConfirmAbort()) {
            aborted_ = true;
            return -1;
        }
    }
}

// An abort gives -1 and thus reads as No; a caller that must tell the two apart looks at aborted_.
bool TRun::AskYesNo(const std::string& question) { return Ask(question, {btn::kYes, btn::kNo}) == 0; }

int TRun::ChooseDestination() {
    const std::string& folderText = block_.Settings.DefaultUnzipToFolder;
    // Expanded before the question, so the prompt can show the folder it stands for. It also
    // remains the choice when there is no message or nobody to ask.
    destination_ = ExpandSfxFolder(folderText.empty() ? std::string("%e") : folderText, context_);
    if (Msg(msg::kDestination).empty() || !c_.Interactive()) return kExitDone;
    c_.Say(Expand(Msg(msg::kDestination)));
    for (;;) {
        std::string typed;
        const TReadResult r = c_.ReadLine(Str(str::kDestinationLabel) + " [" + destination_.Path + "] ", false, typed);
        if (r == TReadResult::Ended) return kExitRefused;
        if (r == TReadResult::Interrupted) {
            c_.TakeInterrupt();
            if (ConfirmAbort()) return kExitRefused;
            continue;
        }
        while (!typed.empty() && typed.back() == ' ') typed.pop_back();
        // An empty line keeps the folder shown in brackets. Typed text goes through the same
        // expansion as the setting, so variables work in it too.
        if (!typed.empty()) destination_ = ExpandSfxFolder(typed, context_);
        return kExitDone;
    }
}

bool TRun::MakeDestination() {
    // The folders missing on the way, outermost first.
    std::vector<std::string> missing;
    std::string path = destination_.Path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Climbs until something exists and puts each missing folder in front: with just /a present,
    // /a/b/c gives /a/b and then /a/b/c.
    for (std::string p = path; p.size() > 1 && !Exists(p); p = FolderOf(p)) missing.insert(missing.begin(), p);
    for (const std::string& p : missing) {
        // The random folder is always new and private.
        const bool random = p == destination_.RandomFolder;
        // A folder that has appeared in the meantime makes mkdir fail, so the random folder is
        // never one that somebody else made.
        if (::mkdir(p.c_str(), random ? 0700 : 0777) != 0) return false;
        // Noted one by one, so the list holds just the folders that mkdir really made.
        createdFolders_.push_back(p);
    }
    // Also catches a path that exists but is a file: nothing was missing then, and nothing was
    // made.
    return IsFolder(path);
}

int TRun::Extract() {
    // Names are appended to this directly, so it has to end in a slash; the path itself must not
    // be empty.
    const std::string dest = destination_.Path.back() == '/' ? destination_.Path : destination_.Path + "/";
    // What the names of the archive will make, and what of it is there
    // already: the install mode removes exactly what this run created.
    {
        const int fd = ::open(o_.SelfPath.c_str(), O_RDONLY | O_CLOEXEC);
        // Starts with the folders MakeDestination made, so they do not get onto the list twice.
        std::set<std::string> seen(createdFolders_.begin(), createdFolders_.end());
        if (fd >= 0) {
            for (const std::string& name : ListSfxZipNames(OpenByteSource(fd), container_)) {
                std::string relative;
                // Names that OnBegin will refuse are left out here too, since nothing will be made
                // for them.
                if (RefusedName(name) || SafeRelativeName(name, true, relative) != TSafeNameResult::Ok) continue;
                const bool folderEntry = !relative.empty() && relative.back() == '/';
                std::string sofar;
                size_t start = 0;
                while (start < relative.size()) {
                    size_t end = relative.find('/', start);
                    if (end == std::string::npos) end = relative.size();
                    // Takes in one more part each time: "docs/a.txt" gives "docs" as a folder and
                    // then "docs/a.txt" as a file. A trailing slash makes the last part a folder
                    // as well.
                    sofar = relative.substr(0, end);
                    const std::string full = dest + sofar;
                    const bool isFolder = end < relative.size() || folderEntry;
                    // Has to run before the extraction, while the disk still shows what was there.
                    // A file that already exists stays off the list, so the install mode does not
                    // delete it even if it gets overwritten.
                    if (seen.insert(full).second && !Exists(full))
                        (isFolder ? createdFolders_ : createdFiles_).push_back(full);
                    start = end + 1;
                }
            }
            ::close(fd);
        }
    }

    TUnZip u;
    Integer firstError = 0;
    int failures = 0;
    bool passwordAsked = false;
    bool overwriteAll = false, overwriteNone = false;
    const Integer behaviour = block_.Settings.ExistingFileBehavior;
    // No real step is -1, so the first report is shown even at 0%.
    int lastStep = -1;

    // The callbacks call this while the engine works, which is how a Ctrl+C during extraction gets
    // its question. SetCancel stops the engine, and aborted_ tells the code here why.
    auto checkInterrupt = [&] {
        if (aborted_ || !c_.TakeInterrupt()) return;
        if (ConfirmAbort()) {
            aborted_ = true;
            u.SetCancel(true);
        }
    };
    u.OnError = [&](rtl::TObject*, const String& name, const String&, const String&, Integer code) {
        // A cancelled run is reported once, after the extraction, and not as an error of a file.
        if (code == errors::kUserCanceled || aborted_) return;
        // The first error is the one Fail will report; `failures` is tested only for being
        // nonzero, so counting an entry twice does no harm.
        if (!firstError) firstError = code;
        ++failures;
        if (code == errors::kInvalidFileName)
            c_.Complain(Text(sfx_text::kRefusedName) + " " + name + " (#" + std::to_string(code) + ")");
    };
    u.SetArchiveFile(o_.SelfPath);
    if (!IsZipFamily(u.ArcType())) return Fail(sfx_error::kZipDamaged);
    u.SetExtractDir(dest);
    u.FileSpec.Add("*");
    u.RecurseDirs = true;
    u.UseStoredDirs = true;
    u.CreateStoredDirs = true;
    // The builder's password is in place before the start; OnGetPassword deals with the case where
    // the engine asks for one.
    u.Password = block_.Settings.DefaultPassword;
    u.PasswordAttempts = 1;
    u.ConfirmOverwrites = true;

    u.OnBegin = [&](rtl::TObject*, const String& fileName, Integer, bool& extract) {
        // Tests the name as the archive stores it, not the fileName handed over. A refused entry
        // is skipped and the others go on, but the run still ends as failed.
        if (RefusedName(u.StoredName)) {
            extract = false;
            ++failures;
            if (!firstError) firstError = errors::kInvalidFileName;
            c_.Complain(Text(sfx_text::kRefusedName) + " " + u.StoredName + " (#" +
                        std::to_string(errors::kInvalidFileName) + ")");
            return;
        }
        values_.File = fileName;
        if (!Msg(msg::kExtracting).empty()) c_.Say(Expand(Msg(msg::kExtracting)) + " " + u.StoredName);
        checkInterrupt();
    };
    u.OnProgress = [&](rtl::TObject*, Byte, Byte byArchive) {
        const int step = byArchive / 10;
        // One line for each tenth entered: 50 and 57 both give step 5, so only the first is shown.
        // The line carries the actual figure, so a jump from 48 to 61 prints 61%.
        if (step != lastStep && !Str(str::kProgress).empty()) {
            lastStep = step;
            c_.Say(Str(str::kProgress) + " " + std::to_string(int(byArchive)) + "%");
        }
        checkInterrupt();
    };
    u.OnGetPassword = [&](rtl::TObject*, const String& name, String& password, TSeedKeyRecord&, TSeedKeyRecord&,
                          bool& tryAgain) {
        // Set first, so that every early return below means giving up on the password.
        tryAgain = false;
        // One question a run: a wrong answer is not asked for again.
        if (passwordAsked || aborted_) return;
        passwordAsked = true;
        if (!c_.Interactive()) {
            // Noted without counting a failure; the test after the extraction looks at both.
            if (!firstError) firstError = sfx_error::kNoTerminal;
            return;
        }
        values_.File = name;
        for (;;) {
            std::string typed;
            const TReadResult r = c_.ReadLine(Expand(Msg(msg::kPassword)), true, typed);
            if (r == TReadResult::Ok) {
                password = typed;
                // `password` answers this call, and u.Password keeps the answer beyond it, as
                // there will be no second question.
                u.Password = typed;
                tryAgain = true;
                return;
            }
            c_.TakeInterrupt();
            // When the input has ended there is nobody to confirm, so the abort is taken as given.
            // A declined abort goes back to the password.
            if (r == TReadResult::Ended || ConfirmAbort()) {
                aborted_ = true;
                u.SetCancel(true);
                return;
            }
        }
    };
    u.OnFileExists = [&](rtl::TObject*, const String& name, String&, TOverwriteMode& mode) {
        // Behaviour 2 replaces and 0 asks; other values skip the file, as does 0 with nobody at
        // the terminal.
        bool replace = behaviour == 2;
        if (behaviour == 0 && c_.Interactive()) {
            // An earlier All or None settles the rest of the run without another question.
            if (overwriteAll || overwriteNone) {
                replace = overwriteAll;
            } else {
                values_.File = name;
                const int answer = Ask(Expand(Msg(msg::kOverwrite)), {btn::kYes, btn::kNo, btn::kAll, btn::kNone});
                // Ask has set aborted_ in this case, so the file at hand is skipped below while
                // the engine is told to stop.
                if (answer < 0) u.SetCancel(true);
                overwriteAll = answer == 2;
                overwriteNone = answer == 3;
                replace = answer == 0 || answer == 2;
            }
        }
        mode = replace && !aborted_ ? TOverwriteMode::omOverwrite : TOverwriteMode::omSkip;
    };
    u.OnEnd = [&](rtl::TObject*, const String&, bool pass) {
        if (pass || aborted_) return;
        ++failures;
        // Tells a password that did not fit from damaged data, so that the user sees the right
        // number.
        if (!firstError) firstError = u.DecryptFailed ? errors::kInvalidPassword : errors::kCrcFailed;
    };

    // The engine's own questions (damaged data and the like) get the safe
    // answer; ours went through the console above.
    platform::HeadlessPrompter quiet(false);
    platform::Prompter* previous = platform::SetPrompter(&quiet);
    u.Extract();
    // Must happen before `quiet` goes out of scope, or the prompter in force would be a destroyed
    // object.
    platform::SetPrompter(previous);

    if (aborted_) {
        c_.Complain(Text(sfx_text::kInterrupted));
        return kExitRefused;
    }
    // Either one is enough: a password with nobody to ask leaves a number without a counted
    // failure. A failure without a number is reported as a checksum error.
    if (failures || firstError) return Fail(firstError ? firstError : errors::kCrcFailed);
    if (!Msg(msg::kSuccess).empty()) c_.Say(Expand(Msg(msg::kSuccess)));
    return kExitDone;
}

void TRun::ShowReadme() {
    const std::string& text = block_.Settings.ReadmeFile;
    if (text.empty()) return;
    // context_ knows the destination by now, so the text may name a file just extracted. One that
    // cannot be opened is passed over in silence.
    const std::string path = ExpandSfxFolder(text, context_).Path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // The size is tested before each read, so short reads can take the text up to 8191 bytes past
    // the megabyte.
    std::string bytes;
    char buf[8192];
    ssize_t got;
    // A text to read on a terminal, not a file to copy: a megabyte is plenty.
    while (bytes.size() < (1u << 20) && (got = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, size_t(got));
    ::close(fd);
    c_.Say(bytes);
}

void TRun::InstallMenu() {
    const auto& s = block_.Settings;
    std::vector<TSfxMenuItem> items;
    // Menu items need a program group to go into; file types are installed without one.
    if (!s.ProgramGroup.empty()) items = ParseMenuItems(s.ProgramGroupItems);
    std::vector<TSfxAssociation> types = ParseAssociations(s.ExtensionsToAssociate);
    // Expanded before the list is shown, so the user agrees to the very paths that will be
    // installed.
    for (auto& i : items) i.Application = ExpandSfxFolder(i.Application, context_).Path;
    for (auto& t : types) t.Application = ExpandSfxFolder(t.Application, context_).Path;
    if ((items.empty() && types.empty()) || !c_.Interactive() || aborted_) return;
    std::string list;
    if (!items.empty()) {
        list += Text(sfx_text::kEntriesLabel) + " " + s.ProgramGroup;
        for (const auto& i : items) list += "\n  " + i.Description + ": " + i.Application;
    }
    if (!types.empty()) {
        list += (list.empty() ? "" : "\n") + Text(sfx_text::kTypesLabel);
        for (const auto& t : types) list += "\n  ." + t.Extension + " (" + t.Description + "): " + t.Application;
    }
    c_.Say(list);
    if (!AskYesNo(Text(sfx_text::kDesktopQuestion))) return;
    // Without a program group the block's title, string 1, names the entries and their files.
    const TSfxDesktopResult r = InstallDesktopItems(s.ProgramGroup.empty() ? s.Strings[1] : s.ProgramGroup, items,
                                                    types, s.IconFilename, block_.IconBytes);
    // Reported but not fatal: the files are extracted, so the run goes on to the program.
    if (!r.Ok) c_.Complain(Text(sfx_text::kTypesLabel) + " #" + std::to_string(errors::kCreateError));
}

int TRun::RunProgram() {
    const std::vector<std::string> argv = ProgramToRun(block_.Settings.ExecuteAfter, context_);
    // Without a person to agree the program is not started, and this counts as a normal end.
    if (argv.empty() || !c_.Interactive() || aborted_) return kExitDone;
    std::string shown = Text(sfx_text::kProgramLabel);
    // Brackets around each argument show where it begins and ends, even when it holds spaces.
    for (const std::string& a : argv) shown += "\n  [" + a + "]";
    c_.Say(shown);
    // No is a normal end after a finished extraction; a confirmed Ctrl+C is reported as a refusal.
    if (!AskYesNo(Text(sfx_text::kRunQuestion))) return aborted_ ? kExitRefused : kExitDone;
    pid_t pid = 0;
    const int err = platform::SpawnProcess(argv, destination_.Path, pid);
    if (err != 0) return Fail(errors::kOpenError);
    // Outside install mode the program is left running and the files stay.
    if (block_.Settings.InstallMode != 1) {
        platform::ReapInBackground(pid);
        return kExitDone;
    }
    int code = 0;
    platform::WaitProcess(pid, code, 50);
    // Comes after the wait because the program may still need the extracted files. Its exit code
    // does not change ours.
    RemoveCreated();
    return kExitDone;
}

void TRun::RemoveCreated() {
    for (auto it = createdFiles_.rbegin(); it != createdFiles_.rend(); ++it) {
        struct stat st {};
        // Passes over files that were never written and folders standing in their place. A link is
        // removed itself, not what it points to.
        if (::lstat(it->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(it->c_str());
    }
    // Deepest first; a folder that holds anything not ours stays.
    std::vector<std::string> folders = createdFolders_;
    // A path sorts before anything that extends it, so descending order puts /d/a/b before /d/a
    // and a folder is empty of our subfolders when its turn comes.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a > b; });
    for (const std::string& f : folders) ::rmdir(f.c_str());
}

int TRun::Run() {
    const Integer code = ReadSfxContainerFile(o_.SelfPath, container_);
    if (code) {
        // Without the block there are no texts of the builder's: ours.
        c_.Complain("#" + std::to_string(code) + " " + SfxText(code, 20000));
        return kExitFailed;
    }
    block_ = container_.Block;
    context_ = SfxFolderContext(FolderOf(o_.SelfPath));
    // Zeroed and filled up to one byte less than its size, so the name is terminated even when it
    // is cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) values_.Host = host;

    if (!Str(str::kTitle).empty()) c_.Say(Str(str::kTitle));
    if (!Msg(msg::kIntroduction).empty()) c_.Say(Msg(msg::kIntroduction));
    if (!Msg(msg::kLicence).empty()) {
        c_.Say(Msg(msg::kLicence));
        // A licence needs a person to accept it, so an unattended run fails here before anything
        // is written.
        if (!c_.Interactive()) return Fail(sfx_error::kNoTerminal);
        // Agree is position 0; refusing gives 1 and an abort -1, and both end the run. The
        // question is empty because the licence has just been shown.
        if (Ask({}, {btn::kAgree, btn::kRefuse}) != 0) return kExitRefused;
    }
    int result = ChooseDestination();
    if (result != kExitDone) return result;
    // Messages take the destination from values_ and paths take it from context_. Both are set
    // before the folder question and the later steps, which expand texts with them.
    values_.Destination = destination_.Path;
    context_.Destination = destination_.Path;
    if (!IsFolder(destination_.Path)) {
        // Without a question in the block, or without a person, the folder is made unasked.
        if (!Msg(msg::kCreateFolder).empty() && c_.Interactive() &&
            !AskYesNo(Expand(Msg(msg::kCreateFolder)))) {
            c_.Complain(Expand(Msg(msg::kFolderError)));
            return kExitRefused;
        }
        if (!MakeDestination()) {
            c_.Complain(Expand(Msg(msg::kFolderError)));
            return kExitFailed;
        }
    }
    result = Extract();
    if (result != kExitDone) return result;
    ShowReadme();
    InstallMenu();
    // Comes last, since the install mode removes the extracted files once the program has been
    // waited for.
    return RunProgram();
}

}  // namespace

std::vector<std::string> ProgramToRun(const std::string& executeAfter, const TSfxFolderContext& context) {
    std::string text = executeAfter;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // Only the first line: one program.
    const size_t eol = text.find_first_of("\r\n");
    if (eol != std::string::npos) text.resize(eol);
    if (text.empty()) return {};
    std::string program, parameters;
    size_t i = 0;
    // A quoted program ends at its closing quote, and parameters count only when "|" follows
    // directly; other text there is dropped. A missing closing quote takes the whole line as the
    // program.
    if (text[0] == '"') {
        const size_t close = text.find('"', 1);
        program = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        i = close == std::string::npos ? text.size() : close + 1;
    } else {
        // Unquoted, everything before the first "|" is the program, spaces included: "my tool |-x"
        // gives "my tool", its trailing space cut below, and the parameters "-x".
        const size_t bar = text.find('|');
        program = text.substr(0, bar);
        i = bar == std::string::npos ? text.size() : bar;
    }
    if (i < text.size() && text[i] == '|') parameters = text.substr(i + 1);
    while (!program.empty() && program.back() == ' ') program.pop_back();
    if (program.empty()) return {};
    std::vector<std::string> argv{ExpandSfxFolder(program, context).Path};
    // Variables are expanded after the split, so a value with spaces in it stays one argument.
    for (const std::string& p : platform::SplitCommandLine(parameters)) argv.push_back(ExpandSfxVariables(p, context));
    return argv;
}

int RunSelfExtractor(const TSfxRunOptions& options) {
    TRun run(options);
    return run.Run();
}

int SfxMain(int, char**) {
    char self[4096];
    // The link leads to the running program's own file, however it was called. readlink adds no
    // terminator, so the string is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    TTerminalConsole console;
    TSfxRunOptions options;
    options.SelfPath = n > 0 ? std::string(self, size_t(n)) : std::string();
    options.Console = &console;
    return RunSelfExtractor(options);
}

}  // namespace vornix::sfx
