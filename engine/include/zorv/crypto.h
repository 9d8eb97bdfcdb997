// AES block decryption and MD5 for plug-ins, with the engine's own key and
// context types so that plug-ins need no cryptography headers.  The calls
// follow the usual C conventions of these algorithms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/api.h"

namespace zorv {

// An expanded AES key; fill it with AES_set_decrypt_key.
struct AES_KEY {
  alignas(16) unsigned char opaque[256];
};

inline constexpr int kAesBlockSize = 16;

// Expands a 128-, 192- or 256-bit key (bits) for decryption.  0 on success,
// -1 for a null argument, -2 for another key size.
MURB_API int AES_set_decrypt_key(const unsigned char* user_key, int bits, AES_KEY* key);
// Decrypts one 16-byte block (ECB); `in` and `out` may be the same block.
// Does nothing when an argument is null.
MURB_API void AES_decrypt(const unsigned char* in, unsigned char* out, const AES_KEY* key);

// Running MD5 state.
struct MD5_CTX {
  alignas(8) unsigned char opaque[128];
};

inline constexpr int kMd5DigestLength = 16;

// 1 on success, 0 for a null argument.
MURB_API int MD5_Init(MD5_CTX* ctx);
MURB_API int MD5_Update(MD5_CTX* ctx, const void* data, size_t length);
// Writes the 16-byte digest to `digest`; the context must be initialised
// again before further use.
MURB_API int MD5_Final(unsigned char* digest, MD5_CTX* ctx);

}  // namespace zorv
