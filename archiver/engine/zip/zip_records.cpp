/*
 * Translates between record kinds and their 32-bit signatures, in both directions, with the same
 * kind numbers 0, 1 and 2. The functions keep no state and look only at the value passed in, so
 * reading and decrypting the record is left to the caller.
 */
#include "archiver/engine/zip/zip_records.h"

namespace vornix {

rtl::Integer ZipSignature(rtl::Integer kind, bool encrypted) {
    switch (kind) {
        case 0: return rtl::Integer(encrypted ? zip_sig::kLocalEncrypted : zip_sig::kLocal);
        case 1: return rtl::Integer(encrypted ? zip_sig::kCentralEncrypted : zip_sig::kCentral);
        // End records are only ever written plain.
        case 2: return rtl::Integer(zip_sig::kEnd);
        default: return rtl::Integer(zip_sig::kDataDescriptor);
    }
}

// A valid signature of another kind is htNone too: a central signature tested with expected 0 is
// rejected.
THeaderType GetHeaderType(uint32_t signature, rtl::Integer expected, bool& encrypted) {
    // Cleared first, so a caller reusing its variable does not keep the answer of an earlier call.
    encrypted = false;
    switch (expected) {
        case 0:
            if (signature == zip_sig::kLocal || signature == zip_sig::kLocalEncrypted) {
                encrypted = signature == zip_sig::kLocalEncrypted;
                return THeaderType::htLocal;
            }
            break;
        case 1:
            if (signature == zip_sig::kCentral || signature == zip_sig::kCentralEncrypted) {
                encrypted = signature == zip_sig::kCentralEncrypted;
                return THeaderType::htCentral;
            }
            break;
        case 2:
            // Both end record sizes give the same type, so the caller must look at the signature
            // again to know whether 22 or 26 bytes follow.
            if (signature == zip_sig::kEnd || signature == zip_sig::kLargeEnd) return THeaderType::htEnding;
            if (signature == zip_sig::kEndEncrypted || signature == zip_sig::kLargeEndEncrypted) {
                encrypted = true;
                return THeaderType::htEnding;
            }
            break;
        default:
            break;
    }
    return THeaderType::htNone;
}

bool IsEntryHeaderSig(uint32_t signature) {
    return signature == zip_sig::kLocal || signature == zip_sig::kLocalEncrypted || signature == zip_sig::kCentral ||
           signature == zip_sig::kCentralEncrypted;
}

bool IsEncryptedHeaderSig(uint32_t signature) {
    return signature == zip_sig::kLocalEncrypted || signature == zip_sig::kCentralEncrypted ||
           signature == zip_sig::kEndEncrypted || signature == zip_sig::kLargeEndEncrypted;
}

}  // namespace vornix
