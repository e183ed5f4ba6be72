// The installed desktop applications: the XDG folders in their order, which
// entries count as startable, ids of entries in subfolders, and the list and
// localized values read from them.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/desktop_entry.h"
#include "tests/platform/scoped_env.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using platformtest::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Items are parted by semicolons, and empty ones are dropped wherever they stand: ";;a;;b" gives a
// and b, and a closing semicolon adds nothing. A semicolon after a backslash belongs to the item
// and loses its backslash, while a backslash before another character stays as it is.
TEST(DesktopApps, SplitsListValues) {
    struct Case {
        const char* value;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {"text/plain;image/png;", {"text/plain", "image/png"}},
        {"text/plain", {"text/plain"}},
        {";;a;;b", {"a", "b"}},
        {"semi\\;colon;x", {"semi;colon", "x"}},
        {"back\\slash;", {"back\\slash"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitDesktopList(c.value), c.items) << c.value;
}

// The locale is tried from its most exact form down: encoding and modifier are cut off, then the
// country, then the whole suffix. "de_DE@euro" thus becomes de_DE, finds no such key, and settles
// on Name[de].
TEST(DesktopApps, LocalizedValuesFallBackFromCountryToLanguageToPlain) {
    DesktopEntry e;
    ASSERT_TRUE(e.Parse("[Desktop Entry]\nName=Plain\nName[pt]=Portugues\nName[pt_BR]=Brasileiro\nName[de]=Deutsch\n"));
    EXPECT_EQ(LocalizedValue(e, kDesktopEntryGroup, "Name", "pt_BR"), "Brasileiro");
    EXPECT_EQ(LocalizedValue(e, kDesktopEntryGroup, "Name", "pt_BR.UTF-8"), "Brasileiro");
    // The file has pt and pt_BR but not pt_PT, so the language answers; another country's text
    // would be the wrong choice.
    EXPECT_EQ(LocalizedValue(e, kDesktopEntryGroup, "Name", "pt_PT"), "Portugues");
    EXPECT_EQ(LocalizedValue(e, kDesktopEntryGroup, "Name", "de_DE@euro"), "Deutsch");
    EXPECT_EQ(LocalizedValue(e, kDesktopEntryGroup, "Name", "en_US"), "Plain");
    EXPECT_EQ(LocalizedValue(e, kDesktopEntryGroup, "Name", ""), "Plain");
    // A key absent in every form gives an empty string, with no error to tell it from an empty
    // value.
    EXPECT_EQ(LocalizedValue(e, kDesktopEntryGroup, "Comment", "pt_BR"), "");
}

TEST(DesktopApps, FoldersFollowTheXdgVariables) {
    {
        ScopedEnv home("XDG_DATA_HOME", "/home/u/data");
        // Four kinds of element in one list: a trailing slash that must not double, a relative
        // path and an empty one that are skipped, and a repeat of /opt/share that is listed once
        // at its first place.
        ScopedEnv dirs("XDG_DATA_DIRS", "/opt/share/:relative:/usr/share::/opt/share");
        EXPECT_EQ(ApplicationFolders(), (std::vector<std::string>{"/home/u/data/applications",
                                                                  "/opt/share/applications",
                                                                  "/usr/share/applications"}));
    }
    {
        ScopedEnv dirs("XDG_DATA_DIRS", std::nullopt);
        ScopedEnv home("XDG_DATA_HOME", std::nullopt);
        // With both XDG variables unset, the user's folder is built from HOME and the system
        // folders are the defaults of the XDG specification. HOME is set here so that the result
        // does not depend on who runs the test.
        ScopedEnv user("HOME", "/home/v");
        EXPECT_EQ(ApplicationFolders(), (std::vector<std::string>{"/home/v/.local/share/applications",
                                                                  "/usr/local/share/applications",
                                                                  "/usr/share/applications"}));
    }
}

// The id decides, not the content: the first folder holding a file of some id owns that id, even
// when its file yields no application.
TEST(DesktopApps, StartableApplicationsOncePerIdTheFirstFolderWinning) {
    TempDir dir;
    const fs::path user = dir / "user/applications", system = dir / "system/applications";
    fs::create_directories(user / "kde/sub");
    fs::create_directories(system);
    auto entry = [](const fs::path& p, const std::string& keys) { WriteFile(p, "[Desktop Entry]\n" + keys); };
    entry(user / "editor.desktop", "Type=Application\nName=Editor\nExec=editor %f\n");
    entry(user / "kde/sub/viewer.desktop", "Type=Application\nName=Viewer\nExec=viewer %U\n");
    entry(user / "link.desktop", "Type=Link\nName=Link\nURL=https://example.org\n");
    entry(user / "noexec.desktop", "Type=Application\nName=No Exec\n");
    // Exec alone would make this entry startable; the TryExec program that cannot be found takes
    // it off the list. The next entry is its counterpart, naming sh, which is found.
    entry(user / "tryexec.desktop", "Type=Application\nName=Absent\nExec=x\nTryExec=vx-no-such-program-here\n");
    entry(user / "present.desktop", "Type=Application\nName=Present\nExec=sh -c true\nTryExec=sh\n");
    // Left out itself, and it also keeps the system entry of the same id from showing. This is how
    // a user removes an application without touching the system folder.
    entry(user / "hides.desktop", "Type=Application\nName=Hidden\nExec=x\nHidden=true\n");
    // A file that does not parse still claims its id, so the well-formed system file of this name
    // stays out of the result too.
    WriteFile(user / "broken.desktop", "this is no desktop entry\n");
    // Its content would make a startable application, so the extension alone excludes it.
    WriteFile(user / "notes.txt", "[Desktop Entry]\nType=Application\nName=Not a desktop file\nExec=x\n");
    // The system folder: hidden by the user's entries of the same ids, and
    // one of its own.
    entry(system / "editor.desktop", "Type=Application\nName=System Editor\nExec=system-editor\n");
    entry(system / "hides.desktop", "Type=Application\nName=System Hidden\nExec=x\n");
    entry(system / "broken.desktop", "Type=Application\nName=System Broken\nExec=x\n");
    entry(system / "system.desktop", "Type=Application\nName=System Only\nExec=sys\n");

    // The variables name the parents; the lookup appends "applications" itself.
    ScopedEnv home("XDG_DATA_HOME", (dir / "user").string());
    ScopedEnv dirs("XDG_DATA_DIRS", (dir / "system").string());
    std::vector<std::string> ids, names;
    for (const InstalledApplication& app : InstalledApplications()) {
        ids.push_back(app.id);
        names.push_back(app.entry.Get(kDesktopEntryGroup, "Name"));
    }
    // A subfolder's separators turn into dashes in the id, so kde/sub/viewer.desktop becomes
    // kde-sub-viewer.desktop. The user's ids come before the one that only the system folder
    // supplies.
    EXPECT_EQ(ids, (std::vector<std::string>{"editor.desktop", "kde-sub-viewer.desktop", "present.desktop",
                                             "system.desktop"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Editor", "Viewer", "Present", "System Only"}));
}

}  // namespace
}  // namespace platform
