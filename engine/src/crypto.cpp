// AES decryption and MD5 on libcrypto's block-level calls.  libcrypto
// marks these deprecated in favour of its EVP layer; for one block or one
// digest at a time they are the lighter road, so their deprecation is
// silenced in this file only.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "zorv/crypto.h"

#include <openssl/aes.h>
#include <openssl/md5.h>

#include <new>

namespace zorv {
namespace {

static_assert(sizeof(::AES_KEY) <= sizeof(zorv::AES_KEY), "zorv::AES_KEY holds libcrypto's key");
static_assert(alignof(::AES_KEY) <= alignof(zorv::AES_KEY), "zorv::AES_KEY aligns libcrypto's key");
static_assert(sizeof(::MD5_CTX) <= sizeof(zorv::MD5_CTX), "zorv::MD5_CTX holds libcrypto's state");
static_assert(alignof(::MD5_CTX) <= alignof(zorv::MD5_CTX), "zorv::MD5_CTX aligns libcrypto's state");

// The library objects live in the opaque storage of ours.
const ::AES_KEY* Native(const AES_KEY* key) {
  return std::launder(reinterpret_cast<const ::AES_KEY*>(key->opaque));
}
::MD5_CTX* Native(MD5_CTX* ctx) { return std::launder(reinterpret_cast<::MD5_CTX*>(ctx->opaque)); }

}  // namespace

int AES_set_decrypt_key(const unsigned char* user_key, int bits, AES_KEY* key) {
  if (!user_key || !key) return -1;
  if (bits != 128 && bits != 192 && bits != 256) return -2;
  ::AES_KEY* native = new (key->opaque)::AES_KEY;
  return ::AES_set_decrypt_key(user_key, bits, native) == 0 ? 0 : -1;
}

void AES_decrypt(const unsigned char* in, unsigned char* out, const AES_KEY* key) {
  if (!in || !out || !key) return;
  ::AES_decrypt(in, out, Native(key));
}

int MD5_Init(MD5_CTX* ctx) {
  if (!ctx) return 0;
  return ::MD5_Init(new (ctx->opaque)::MD5_CTX);
}

int MD5_Update(MD5_CTX* ctx, const void* data, size_t length) {
  if (!ctx || (!data && length)) return 0;
  if (length == 0) return 1;
  return ::MD5_Update(Native(ctx), data, length);
}

int MD5_Final(unsigned char* digest, MD5_CTX* ctx) {
  if (!digest || !ctx) return 0;
  return ::MD5_Final(digest, Native(ctx));
}

}  // namespace zorv
