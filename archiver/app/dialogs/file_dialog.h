#pragma once
// The program's own open and save dialog, as the workbench and the
// automation call it.
#include <string>

namespace vornix {

// Shows TFormDialog modally. Filter holds pairs of description and mask,
// all separated by "|"; the default extension is ".ZIP". Chosen is empty
// when the user cancels.
void ShowFileDialog(bool IsSave, const std::string& InitialName, const std::string& Title, std::string& Chosen,
                    int FilterIndex, const std::string& InitialFolder, const std::string& Filter);

}  // namespace vornix
