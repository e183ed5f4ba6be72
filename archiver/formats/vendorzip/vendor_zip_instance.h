#pragma once
// One library object: its settings, hooks, receiver and the state of the
// action it runs. Shared by vendor_zip.cpp and vendor_zip_actions.cpp.
#include <functional>
#include <memory>

#include "archiver/formats/vendorzip/vendor_zip.h"

namespace vornix::vendorzip {

struct TXceedZip {
    Integer Handle = 0;
    TXzReceiver Receiver;

    String ZipFile;
    String FilesToProcess;  // CR LF lines
    String FilesToExclude;
    String UnzipFolder;
    String TempFolder;
    String Password;
    bool PreservePaths = true;
    bool ProcessSubfolders = false;
    bool SpanMultipleDisks = false;
    bool UseTempFile = true;
    bool ZipOpenedFiles = false;
    Integer ExtraHeaders = 0;
    Integer Level = 6;
    Integer Method = 8;
    Int64 SplitSize = 0;
    Integer ExcludedAttributes = 24;
    TSfxSettings Sfx;
    TXzSplitter Splitter;
    TXzSfxWriter SfxWriter;
    TXzLabelWriter LabelWriter;

    // The running action.
    bool Busy = false;
    bool Abort = false;
    Integer Operation = 0;
    // Stops the running engine component (set while one runs).
    std::function<void()> CancelRunning;

    // Delivers an event to the receiver, with the handle filled in.
    void Fire(Integer event, TXzEventRecord& record) {
        record.Handle = Handle;
        if (Receiver) Receiver(event, record);
    }
};

// The object of `handle`, kept alive by the caller's copy even when the
// handle is destroyed meanwhile; null for an unknown handle.
std::shared_ptr<TXceedZip> FindInstance(Integer handle);

// Lines of a CR LF (or LF) list, empty ones dropped.
std::vector<String> SplitLines(const String& text);

Integer RunZip(TXceedZip& x);
Integer RunUnzip(TXceedZip& x);
Integer RunRemove(TXceedZip& x);
Integer RunPreview(TXceedZip& x);
Integer RunConvert(TXceedZip& x, const String& target);

}  // namespace vornix::vendorzip
