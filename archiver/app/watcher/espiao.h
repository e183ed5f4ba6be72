#pragma once
// TEspiao: watches single files and reports, once per watch, that one has
// changed. The main window uses it (Espiao1) to notice that an entry the
// user opened from a temporary folder was edited, so the archive can take
// the new version back.
//
// Every watch is polled from one timer on the GUI thread (every
// kPollIntervalMs): no worker threads, no busy loop. A file has changed when
// its modification time (to the nanosecond) or its size differs from what
// they were when Watch was called; a file that cannot be found counts as
// changed. A watch reports at most once and then ends; watching again needs
// a new Watch.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace vornix {

class TEspiao;

// The record of one watch (the name is the one the watcher has always had;
// there is no thread behind it any more).
struct TWatchFilesThread {
    std::string FileName;
    // The value handed to Watch, given back with the report.
    int32_t FileDate = 0;
    // What the file was when the watch began.
    bool Existed = false;
    int64_t MtimeNs = 0;
    int64_t Size = 0;
    // Set when the report raised: the watch ends without another report.
    bool Stop = false;
    // Set by StopAll.
    bool Terminated = false;
};

using TArquivoModificadoEvent = std::function<void(QObject* Sender, const std::string& sArquivo, int32_t iData)>;

class TEspiao : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 500;

    explicit TEspiao(QObject* parent = nullptr);
    // StopAll, then the watches are dropped.
    ~TEspiao() override;

    // A password kept with the watcher for the archive the watched files came
    // from: set by the engine's password prompt, read when a changed file is
    // added back.
    std::string Password;
    // Fired on the GUI thread when a watched file changed.
    TArquivoModificadoEvent ArquivoModificado;

    // Starts watching FileName (nothing for an empty name). Its time and
    // size are noted now; the first look comes on the next turn of the event
    // loop, so a missing file is reported at once.
    void Watch(const std::string& FileName, int32_t FileDate);
    // Ends every watch without a report.
    void StopAll();
    // Fires ArquivoModificado unless the application is closing, the watcher
    // is stopping or no handler is set.
    void FileChanged(TWatchFilesThread* Thread, const std::string& FileName, int32_t FileDate);
    // A watch has ended: unless the watcher is stopping, it leaves the list.
    void ThreadEnded(TWatchFilesThread* Thread);

    // The running watches.
    const std::vector<std::unique_ptr<TWatchFilesThread>>& Threads() const { return threads_; }
    bool Stopping = false;

    // One look at every watch (what the timer runs).
    void Poll();

private:
    std::vector<std::unique_ptr<TWatchFilesThread>> threads_;
    QTimer* timer_ = nullptr;
    bool polling_ = false;
};

}  // namespace vornix
