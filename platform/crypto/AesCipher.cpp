/*
 * Enciphers and deciphers byte spans with AES-CBC through OpenSSL's EVP interface. create() checks
 * both lengths and copies key and IV into fixed arrays. Each encrypt or decrypt call builds a
 * fresh context from those arrays in run(), so a cipher keeps no state between calls. The
 * destructor wipes both arrays.
 */
#include "platform/crypto/AesCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace platform {

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// The key length alone picks the AES variant; any length other than 16, 24 or 32 gives null, which
// is how isKeyLength and create refuse a key.
const EVP_CIPHER* cbcCipherFor(std::size_t keyLength) {
    switch (keyLength) {
        case 16:
            return EVP_aes_128_cbc();
        case 24:
            return EVP_aes_192_cbc();
        case 32:
            return EVP_aes_256_cbc();
        default:
            return nullptr;
    }
}

}  // namespace

bool AesCipher::isKeyLength(std::size_t bytes) { return cbcCipherFor(bytes) != nullptr; }

std::optional<AesCipher> AesCipher::create(std::string_view key, std::string_view iv) {
    if (!isKeyLength(key.size()) || iv.size() != ivLength) return std::nullopt;
    AesCipher cipher;
    // key_ has room for 32 bytes; a 16-byte key fills only the first 16, and keyLength_ records
    // how many of them count.
    std::ranges::copy(asBytes(key), cipher.key_.begin());
    cipher.keyLength_ = key.size();
    std::ranges::copy(asBytes(iv), cipher.iv_.begin());
    return cipher;
}

// Copies of the key must not outlive the cipher in freed memory.
AesCipher::~AesCipher() {
    OPENSSL_cleanse(key_.data(), key_.size());
    OPENSSL_cleanse(iv_.data(), iv_.size());
}

std::optional<Bytes> AesCipher::encrypt(std::span<const std::uint8_t> plain) const {
    return run(plain, true);
}

std::optional<Bytes> AesCipher::decrypt(std::span<const std::uint8_t> cipherText) const {
    return run(cipherText, false);
}

std::optional<Bytes> AesCipher::run(std::span<const std::uint8_t> input, bool encrypting) const {
    constexpr std::size_t blockSize = 16;
    // EVP takes the length as an int and the output needs an extra block, so a larger input is
    // refused before anything is allocated.
    if (input.size() > std::size_t(INT_MAX) - blockSize) return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return std::nullopt;
    // Padding is on by default in EVP: PKCS#7 on encryption, checked and removed on decryption.
    if (EVP_CipherInit_ex(context.get(), cbcCipherFor(keyLength_), nullptr, key_.data(), iv_.data(),
                          encrypting ? 1 : 0) != 1)
        return std::nullopt;

    // One block of headroom, because encryption adds 1 to 16 padding bytes: 20 plain bytes give
    // 32.
    Bytes output(input.size() + blockSize);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(), int(input.size())) !=
        1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1) {
        // A failed final step, such as wrong padding on decryption, wipes the partly deciphered
        // output before answering no value.
        OPENSSL_cleanse(output.data(), output.size());
        return std::nullopt;
    }
    output.resize(std::size_t(written + finalWritten));
    return output;
}

}  // namespace platform
