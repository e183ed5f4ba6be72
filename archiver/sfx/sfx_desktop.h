#pragma once
// Menu entries and file types a self-extractor installs for its user: the
// program group becomes desktop entries in $XDG_DATA_HOME/applications (Name
// the description, Comment the group's title, Exec the application, Icon the
// block's icon written beside them); each association a MIME type of ours
// for the extension, installed with xdg-mime for the user, with its entry
// as the default application.
#include <string>
#include <vector>

namespace vornix::sfx {

struct TSfxMenuItem {
    std::string Application;  // expanded
    std::string Description;
};
struct TSfxAssociation {
    std::string Description;
    std::string Extension;    // without the dot
    std::string Application;  // expanded
};

// "application|description" lines (CR LF).
std::vector<TSfxMenuItem> ParseMenuItems(const std::string& lines);
// "description|extension|application" lines (CR).
std::vector<TSfxAssociation> ParseAssociations(const std::string& lines);

struct TSfxDesktopResult {
    std::vector<std::string> Entries;  // desktop files written
    std::vector<std::string> Types;    // MIME types installed
    bool Ok = true;
};

// Writes the entries and installs the types. `iconName` and `iconBytes`:
// the block's icon (written once beside the entries; none when empty).
TSfxDesktopResult InstallDesktopItems(const std::string& groupTitle, const std::vector<TSfxMenuItem>& items,
                                      const std::vector<TSfxAssociation>& associations, const std::string& iconName,
                                      const std::string& iconBytes);

}  // namespace vornix::sfx
