#include "archiver/formats/rar/rar_layer.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "archiver/engine/component/engine_errors.h"

namespace vornix {

namespace {

constexpr size_t kReadBlock = 64 * 1024;

// One volume behind the library's callbacks.
struct Volume {
    TStream32* stream = nullptr;
    int64_t start = 0;
    int64_t size = 0;
    std::vector<uint8_t> buffer;
};

la_ssize_t ReadVolume(archive*, void* data, const void** out) {
    auto* v = static_cast<Volume*>(data);
    const int64_t n = v->stream->Read(v->buffer.data(), int64_t(v->buffer.size()));
    *out = v->buffer.data();
    return n < 0 ? ARCHIVE_FATAL : la_ssize_t(n);
}

la_int64_t SeekVolume(archive*, void* data, la_int64_t offset, int whence) {
    auto* v = static_cast<Volume*>(data);
    int64_t target = offset;
    if (whence == SEEK_CUR) target += v->stream->Position() - v->start;
    else if (whence == SEEK_END) target += v->size;
    if (target < 0) return ARCHIVE_FATAL;
    const int64_t at = v->stream->Seek(v->start + target, TSeekOrigin::soBeginning);
    return at < 0 ? ARCHIVE_FATAL : la_int64_t(at - v->start);
}

int SwitchVolume(archive*, void*, void* next) {
    auto* v = static_cast<Volume*>(next);
    return v->stream->Seek(v->start, TSeekOrigin::soBeginning) == v->start ? ARCHIVE_OK : ARCHIVE_FATAL;
}

// Names reach us in UTF-8 whatever the process's locale: the library turns
// RAR 4's Unicode names into the calling thread's character set, so the
// calls that read headers run under a UTF-8 locale of this thread alone.
class Utf8Scope {
public:
    Utf8Scope() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8) old_ = uselocale(utf8);
    }
    ~Utf8Scope() {
        if (old_) uselocale(old_);
    }
    Utf8Scope(const Utf8Scope&) = delete;
    Utf8Scope& operator=(const Utf8Scope&) = delete;

private:
    locale_t old_ = locale_t(nullptr);
};

int CodeOfLibraryError(archive* a) {
    const int err = archive_errno(a);
    if (err == ENOMEM) return rar_code::kNoMemory;
    return rar_code::kBadData;
}

}  // namespace

rtl::Integer RarCodeToEngineError(int code) {
    switch (code) {
        case rar_code::kEndArchive: return 25173;  // "EOF not found"
        case rar_code::kNoMemory: return errors::kOutOfMemory;
        case rar_code::kBadData: return errors::kBadBlock;
        case rar_code::kBadArchive:
        case rar_code::kUnknownFormat: return errors::kUnsupportedType;
        case rar_code::kOpenError: return errors::kOpenError;
        case rar_code::kCreateError:
        case rar_code::kWriteError: return errors::kWriteError;
        case rar_code::kCloseError: return errors::kCloseError;
        case rar_code::kReadError: return errors::kReadError;
        case rar_code::kBrokenChain: return 25135;  // "Broken multi-volume chain"
        case rar_code::kMissingPassword: return errors::kInvalidPassword;
        default: return 0;
    }
}

struct TRarLayer::Impl {
    archive* a = nullptr;
    std::vector<std::unique_ptr<Volume>> volumes;
    bool headerRead = false;
};

TRarLayer::TRarLayer() : impl_(std::make_unique<Impl>()) {}

TRarLayer::~TRarLayer() { Close(); }

int TRarLayer::Open(const std::vector<TRarVolumeInput>& volumes) {
    Close();
    if (volumes.empty()) return rar_code::kOpenError;
    impl_->a = archive_read_new();
    if (!impl_->a) return rar_code::kNoMemory;
    archive* a = impl_->a;
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_set_read_callback(a, ReadVolume);
    archive_read_set_seek_callback(a, SeekVolume);
    archive_read_set_switch_callback(a, SwitchVolume);
    for (const TRarVolumeInput& in : volumes) {
        auto v = std::make_unique<Volume>();
        v->stream = in.Stream;
        v->start = in.Start;
        v->size = std::max<int64_t>(in.Stream->Size() - in.Start, 0);
        v->buffer.resize(kReadBlock);
        if (in.Stream->Seek(in.Start, TSeekOrigin::soBeginning) != in.Start) return rar_code::kReadError;
        if (archive_read_append_callback_data(a, v.get()) != ARCHIVE_OK) return rar_code::kNoMemory;
        impl_->volumes.push_back(std::move(v));
    }
    Utf8Scope utf8;
    if (archive_read_open1(a) != ARCHIVE_OK) return rar_code::kBadArchive;
    return rar_code::kOk;
}

int TRarLayer::ReadHeader(TRarLayerHeader& header) {
    if (!impl_->a) return rar_code::kBadArchive;
    archive_entry* e = nullptr;
    int r;
    {
        Utf8Scope utf8;
        r = archive_read_next_header(impl_->a, &e);
        if (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
            const char* name = archive_entry_pathname(e);
            header.Name = name ? name : "";
            const char* hard = archive_entry_hardlink(e);
            const char* symbolic = archive_entry_symlink(e);
            header.HardLink = hard != nullptr;
            header.LinkTarget = hard ? hard : symbolic ? symbolic : "";
        }
    }
    if (r == ARCHIVE_EOF) return rar_code::kEndArchive;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return CodeOfLibraryError(impl_->a);
    impl_->headerRead = true;
    std::replace(header.Name.begin(), header.Name.end(), '\\', '/');
    header.UnpackedSize = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
    const auto type = archive_entry_filetype(e);
    header.Folder = type == AE_IFDIR;
    header.Link = type == AE_IFLNK || archive_entry_hardlink(e) != nullptr;
    header.Encrypted = archive_entry_is_data_encrypted(e) > 0;
    return rar_code::kOk;
}

int TRarLayer::ProcessFile(TRarOperation op, const std::function<bool(const uint8_t*, size_t)>& sink) {
    if (!impl_->a || !impl_->headerRead) return rar_code::kBadData;
    impl_->headerRead = false;
    if (op == TRarOperation::Skip) {
        return archive_read_data_skip(impl_->a) == ARCHIVE_OK ? rar_code::kOk : CodeOfLibraryError(impl_->a);
    }
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(impl_->a, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return rar_code::kOk;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return CodeOfLibraryError(impl_->a);
        if (size > 0 && !sink(static_cast<const uint8_t*>(block), size)) return rar_code::kWriteError;
    }
}

void TRarLayer::Close() {
    if (impl_->a) archive_read_free(impl_->a);
    impl_->a = nullptr;
    impl_->volumes.clear();
    impl_->headerRead = false;
}

std::string TRarLayer::LastMessage() const {
    const char* m = impl_->a ? archive_error_string(impl_->a) : nullptr;
    return m ? m : "";
}

std::vector<std::string> RarLibraryNames(TStream32& volume, int64_t start) {
    std::vector<std::string> names;
    TRarLayer layer;
    if (layer.Open({{&volume, start}}) != rar_code::kOk) return names;
    TRarLayerHeader h;
    while (layer.ReadHeader(h) == rar_code::kOk) {
        names.push_back(h.Name);
        if (layer.ProcessFile(TRarOperation::Skip, {}) != rar_code::kOk) break;
    }
    return names;
}

}  // namespace vornix
