#include "archiver/app/watcher/espiao.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace vornix {

namespace {

struct FileState {
    bool exists = false;
    int64_t mtimeNs = 0;
    int64_t size = 0;
};

FileState StateOf(const std::string& path) {
    FileState s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + int64_t(st.st_mtim.tv_nsec);
    s.size = int64_t(st.st_size);
    return s;
}

}  // namespace

TEspiao::TEspiao(QObject* parent) : QObject(parent) {
    setObjectName("Espiao1");
    timer_ = new QTimer(this);
    timer_->setInterval(kPollIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { Poll(); });
}

TEspiao::~TEspiao() {
    StopAll();
    threads_.clear();
}

void TEspiao::Watch(const std::string& FileName, int32_t FileDate) {
    if (FileName.empty()) return;
    auto watch = std::make_unique<TWatchFilesThread>();
    watch->FileName = FileName;
    watch->FileDate = FileDate;
    const FileState s = StateOf(FileName);
    watch->Existed = s.exists;
    watch->MtimeNs = s.mtimeNs;
    watch->Size = s.size;
    threads_.push_back(std::move(watch));
    if (!timer_->isActive()) timer_->start();
    // The first look does not wait for the interval.
    QTimer::singleShot(0, this, [this] { Poll(); });
}

void TEspiao::StopAll() {
    if (Stopping) return;
    Stopping = true;
    for (auto& t : threads_) t->Terminated = true;
    threads_.clear();
    timer_->stop();
    Stopping = false;
}

void TEspiao::FileChanged(TWatchFilesThread*, const std::string& FileName, int32_t FileDate) {
    if (QCoreApplication::closingDown() || Stopping || !ArquivoModificado) return;
    ArquivoModificado(this, FileName, FileDate);
}

void TEspiao::ThreadEnded(TWatchFilesThread* Thread) {
    if (Stopping) return;
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](const auto& t) { return t.get() == Thread; });
    if (it != threads_.end()) threads_.erase(it);
}

void TEspiao::Poll() {
    // A report handler may pump events (a question, an add that shows its
    // progress): the timer must not start a second round inside the first.
    if (polling_) return;
    polling_ = true;
    std::vector<TWatchFilesThread*> round;
    for (auto& t : threads_) round.push_back(t.get());
    for (TWatchFilesThread* t : round) {
        // The list may have changed under a report (StopAll, a new Watch).
        auto it = std::find_if(threads_.begin(), threads_.end(), [&](const auto& p) { return p.get() == t; });
        if (it == threads_.end() || t->Terminated || t->Stop) continue;
        const FileState s = StateOf(t->FileName);
        const bool changed = !s.exists || !t->Existed || s.mtimeNs != t->MtimeNs || s.size != t->Size;
        if (!changed) continue;
        // The watch ends with this report: it leaves the list first, so
        // the handler (and anything it pumps) never sees it again.
        std::unique_ptr<TWatchFilesThread> owned = std::move(*it);
        threads_.erase(it);
        try {
            FileChanged(owned.get(), owned->FileName, owned->FileDate);
        } catch (...) {
            // An exception cannot cross the event loop: it ends this watch
            // and no other.
            owned->Stop = true;
        }
    }
    if (threads_.empty()) timer_->stop();
    polling_ = false;
}

}  // namespace vornix
