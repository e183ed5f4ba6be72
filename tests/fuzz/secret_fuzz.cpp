// Stored passwords: the protected hexadecimal form and the older decimal
// scramble, as the settings loader reads them from a file anyone may edit.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "archiver/app/language_texts.h"
#include "archiver/app/vornix_settings.h"
#include "platform/secret_store.h"

namespace {

char configDir[] = "/tmp/vornix-secret-fuzz-XXXXXX";

void RemoveConfigDir() {
    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The user's key is made on first use: keep it out of the real home.
    if (mkdtemp(configDir)) {
        setenv("XDG_CONFIG_HOME", configDir, 1);
        atexit(RemoveConfigDir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const uint8_t key[platform::kSecretKeySize] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    std::string plain = "x";
    bool opened = platform::DecryptSecret(text, key, plain);
    if (opened && !platform::LooksProtected(text)) __builtin_trap();
    if (!opened && !plain.empty()) __builtin_trap();

    // Whatever the bytes, as a password they come back unchanged.
    const uint8_t nonce[12] = {1};
    std::string stored = platform::EncryptSecret(text, key, nonce);
    std::string back;
    if (!platform::DecryptSecret(stored, key, back) || back != text) __builtin_trap();

    std::string scrambled = vornix::ScrambleText(text, true);
    if (vornix::ScrambleText(scrambled, false) != text) __builtin_trap();

    // The loader's path, both forms (settings files hold one line).
    if (text.find_first_of("\r\n") == std::string::npos) (void)vornix::DecodeStoredPassword(text);
    return 0;
}
