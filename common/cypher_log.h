// Network log that can encrypt everything it writes with Blowfish-CBC.
#pragma once

#include <cstdint>
#include <string>

#include "common/buffer.h"
#include "common/log.h"

struct evp_cipher_ctx_st;

// Owns, on top of CLog, the cipher context (only between an open with a key and the close) and
// the buffer the ciphertext passes through on its way to the file. Opened without a key it is a
// plain CLog. Each open-to-close period with a key stores one Blowfish-CBC stream (PKCS padding,
// the fixed all-zero IV); appending to an existing file adds a new stream after the old ones.
// Like CLog it has no lock and is written only by the network transport thread.
class CCypherLog : public CLog {
public:
    static constexpr std::uint32_t kBlockSize = 8;

    CCypherLog();
    // Closes (writing the final block), frees the cipher buffer, then closes any file still open.
    ~CCypherLog() override;

    // Encrypts when a cipher is set; otherwise the plain CLog write.
    bool Write(const void* bytes, std::uint32_t count) override;
    // Completes the stream (final padded block) when a cipher is set, then closes the file.
    bool Close() override;
    // Opens the file as CLog does. With a key (non-null, keyLength > 0) it also sets up the
    // cipher and sizes the cipher buffer to cipherBufferSize, which must exceed the block size
    // for anything to be written. False when the file cannot be opened or the cipher cannot be
    // set up (the file then stays open until Close).
    virtual bool OpenWithCipher(const std::string& path, const unsigned char* key,
                                std::uint32_t keyLength, std::uint32_t cipherBufferSize);

private:
    // Encrypts the bytes chunk by chunk through the cipher buffer and writes the ciphertext.
    bool EncryptAndWrite(const std::uint8_t* bytes, std::uint32_t count);
    bool FinishStream();
    void FreeCipher();

    evp_cipher_ctx_st* cipher_ = nullptr;
    CBuffer cipherBuffer_;
};
