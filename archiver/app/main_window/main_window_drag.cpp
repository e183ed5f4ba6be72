// Dragging entries out of the grid and dropping files and folders on it.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::ConnectDragAndNotice() {}
void TFormPrincipal::DFArquivosLvTargetDop(const std::vector<std::string>&) {}

}  // namespace vornix
