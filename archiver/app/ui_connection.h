#pragma once
// The shared window kit reads nothing of the archiver by itself: at start-up
// the archiver hands it the user's language and texts, the sound settings and
// its help.
namespace vornix {

void ConnectUiToSettings();

}  // namespace vornix
