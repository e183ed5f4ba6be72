#pragma once
// The archive operation that is running now, so that a cancel from a window
// (the progress window's button, the session ending) reaches it. Only one
// operation runs at a time; its starter sets these and clears them at the
// end (also on failure).
#include "rtl/types.h"

namespace vornix {

class TCustomCClass;
class TCustomDClass;

// The writer of the running add or delete, or null.
extern TCustomCClass* CurrentCompressor;
// The reader of the running extraction, or null.
extern TCustomDClass* CurrentExtractor;
// The archive tester while a test runs, or null.
extern TCustomDClass* CurrentTester;
// The program's vendor zip handle (0: none yet). The main window sets it
// when it creates the handle and puts 0 back when it frees it.
extern rtl::Integer ProgramVendorHandle;

// Asks every running component to stop: the vendor handle's abort (only
// while that handle runs an action), then the cancel flag of the compressor, the extractor and the tester that are
// set. Pending window events are processed, and the progress window (when
// one is shown) says text 105 "Aborting...".
void CancelRunningOperation();

}  // namespace vornix
