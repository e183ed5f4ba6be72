#pragma once
// A small folder-browse dialog over the shell tree, for the settings
// dialog's folder edits.
#include <string>

class QWidget;

namespace vornix {

// Shows the folder browser starting at Folder; true and the chosen folder in
// Folder when the user confirms, false (Folder unchanged) when cancelled.
bool BrowseForFolder(QWidget* Parent, const std::string& Caption, std::string& Folder);

}  // namespace vornix
