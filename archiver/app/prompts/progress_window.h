#pragma once
// The modeless progress window of long operations.
namespace vornix {

// Show creates the window when none exists, clears it and shows it (its
// detail groups and totals by Details); Show false closes and forgets it.
// Pending window events are processed either way.
void ShowProgressWindow(bool Show, bool Details);

}  // namespace vornix
