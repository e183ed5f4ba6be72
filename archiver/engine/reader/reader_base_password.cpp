// Finding a working password for the current encrypted entry: the one set,
// then the list of known ones, then the user through OnGetPassword.
#include <array>

#include "archiver/engine/crypto/aes_cipher.h"
#include "archiver/codecs/crc.h"
#include "archiver/engine/reader/reader_base.h"

namespace vornix {

namespace {

constexpr size_t kAesVendorOffset = 6;
constexpr size_t kAesStrengthOffset = 8;

}  // namespace

// The archive stream as the AES coder reads salt, verifier and code from it.
class TCustomDClass::TAesStreamSource : public CipherSource {
public:
    TStream32* Stream = nullptr;

    int64_t Position() override { return Stream ? Stream->Position() : 0; }
    bool Seek(int64_t position) override {
        return Stream && Stream->Seek(position, TSeekOrigin::soBeginning) == position;
    }
    size_t Read(void* buffer, size_t len) override {
        if (!Stream) return 0;
        try {
            const int64_t n = Stream->Read(buffer, int64_t(len));
            return n < 0 ? 0 : size_t(n);
        } catch (const rtl::EReadError&) {
            // A failing device ends the data, as for every block read.
            return 0;
        }
    }
};

// Construction lives here, where the source class is complete.
TCustomDClass::TCustomDClass(rtl::TComponent* owner) : TZipCommon(owner) { RecurseDirs = true; }

TCustomDClass::~TCustomDClass() {
    // The coder reads through our source; it must not outlive us.
    if (aesCoder_ && AesCoder.get() == aesCoder_) AesCoder.reset();
}

bool TCustomDClass::GetValidPassword(TStream32* stream) {
    // Time spent typing passwords is not working time.
    TZipTimerPause pause(&Timer);
    bool found = false;
    if (HasStrongCryptExtra) {
        // Strong encryption: no password of ours can open it.
        found = false;
    } else if (HasAesExtra && AesExtra.U16(kAesVendorOffset) == zip_extra::kAesVendorId) {
        found = TryAes(stream);
    } else {
        // Bytes 12-23 keep the header as read; every attempt decrypts into
        // bytes 0-11.
        std::array<uint8_t, 2 * ZipCryptHeaderSize> header{};
        const Integer got = stream ? ReadProc(stream, header.data() + ZipCryptHeaderSize, false, 0,
                                              Integer(ZipCryptHeaderSize))
                                   : 0;
        if (got == Integer(ZipCryptHeaderSize)) found = TryTraditional(header);
    }
    DecryptFailed = !found;
    return found;
}

bool TCustomDClass::TryTraditional(std::span<uint8_t, 2 * ZipCryptHeaderSize> header) {
    if (CheckPassword(header)) return true;
    const String original = Password;
    for (int i = 0; i < Passwords.Count(); ++i) {
        Password = Passwords[i];
        if (CheckPassword(header)) return true;
    }
    Password = original;
    return AskForPassword([this, header] { return CheckPassword(header); });
}

bool TCustomDClass::TryAes(TStream32* stream) {
    if (!stream) return false;
    if (!aesSource_) aesSource_ = std::make_unique<TAesStreamSource>();
    aesSource_->Stream = stream;
    AesCoder = std::make_unique<TkqvAES>(aesSource_.get(), nullptr);
    aesCoder_ = AesCoder.get();
    const int strength = AesExtra.U8(kAesStrengthOffset);
    // A failed attempt leaves the stream back at the salt for the next one.
    auto attempt = [this, strength](const String& password) {
        int64_t overhead = 0;
        return aesCoder_->BeginDecrypt(password, overhead, strength);
    };
    if (attempt(Password)) return true;
    for (int i = 0; i < Passwords.Count(); ++i) {
        if (attempt(Passwords[i])) {
            Password = Passwords[i];
            return true;
        }
    }
    return AskForPassword([this, attempt] { return attempt(Password); });
}

bool TCustomDClass::AskForPassword(const std::function<bool()>& tryPassword) {
    const String name = CurrentEntryName();
    if (!OnGetPassword) {
        ReportArchiveError(name, "OnGetPassword", VolumeName, errors::kRequiredEvent);
        return false;
    }
    for (Integer attempt = 0; attempt < PasswordAttempts; ++attempt) {
        if (GetCancel()) break;
        bool tryAgain = true;
        OnGetPassword(this, name, Password, ZipCryptKeys(ZipCryptSet::Header).Saved,
                      ZipCryptKeys(ZipCryptSet::Data).Saved, tryAgain);
        if (!tryAgain) {
            ReportArchiveError(name, rtl::LoadStr(errors::kUserCanceled), VolumeName, errors::kInvalidPassword);
            break;
        }
        if (tryPassword()) {
            // Tried first from now on, in this run and the next ones.
            Passwords.Insert(0, Password);
            return true;
        }
        Crc32Value = 0xFFFFFFFFu;
        ReportArchiveError(name, "", VolumeName, errors::kInvalidPassword);
        Password.clear();
    }
    return false;
}

}  // namespace vornix
