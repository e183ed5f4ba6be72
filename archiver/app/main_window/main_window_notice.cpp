// The periodic check for a channel notice.
#include "archiver/app/main_window/main_window.h"

namespace vornix {

void TFormPrincipal::ConexaoTimerTimer() {}
void TFormPrincipal::HttpCli1RequestDone() {}
void TFormPrincipal::HttpCli1SocketError() {}

}  // namespace vornix
