/*
 * Hashes and draws random bytes with OpenSSL, then spells them as URL-safe text where a token or
 * challenge is wanted; only the random source can fail, and its error is passed on.
 */
#include "halvo/crypto.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "halvo/encoding.h"

namespace halvo {

std::string sha256(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

Result<std::string> randomBytes(size_t count) {
    std::string out(count, '\0');
    // Zero bytes succeed with an empty string, without asking the source.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        return fail("no random bytes available from the system");
    return out;
}

Result<std::string> randomToken(size_t byteCount) {
    auto bytes = randomBytes(byteCount);
    if (!bytes) return propagate(bytes);
    return base64UrlEncode(*bytes);
}

// The 32-byte digest gives 43 characters.
std::string pkceChallenge(std::string_view verifier) { return base64UrlEncode(sha256(verifier)); }

}  // namespace halvo
