// Builders of the Xunlei client's messages for the tests and the crafted
// captures: the 12-byte framing, URL lists encrypted as the client's
// server does (AES-128-ECB under the MD5 digest of the first eight bytes,
// with libcrypto, independently of the engine's decryption) and scrambled
// UDP datagrams.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xunlei_wire {

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Leading word, four more key-input bytes, the length word, the body.
inline std::string Framed(uint32_t lead, const std::string& body, const std::string& key_tail = "k3y!",
                          int64_t length_word = -1) {
  const uint32_t length = length_word < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length_word);
  return Le32(lead) + key_tail.substr(0, 4) + Le32(length) + body;
}

// Each URL as its count and bytes, after `gap` filler bytes, the whole
// padded with zeros to whole AES blocks.
inline std::string UrlList(const std::vector<std::string>& urls, const std::string& gap = "\x05\x06") {
  std::string plain;
  for (const std::string& url : urls) plain += gap + Le32(static_cast<uint32_t>(url.size())) + url;
  while (plain.size() % 16) plain.push_back('\0');
  return plain;
}

inline std::string Md5(const std::string& bytes) {
  unsigned char digest[16];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), n);
}

// AES-128-ECB of whole blocks under `key`.
inline std::string EncryptEcb(const std::string& key, const std::string& plain) {
  std::string out(plain.size() + 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int tail = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[0]) + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(n + tail);
  return out;
}

// A type-60 message carrying the URLs; `cut` bytes of ciphertext dropped
// from its end (a body that is not whole blocks).
inline std::string UrlListMessage(const std::vector<std::string>& urls, const std::string& key_tail = "k3y!",
                                  size_t cut = 0) {
  const std::string key_input = Le32(60) + key_tail.substr(0, 4);
  std::string cipher = EncryptEcb(Md5(key_input), UrlList(urls));
  cipher.resize(cipher.size() - cut);
  return Framed(60, cipher, key_tail);
}

// A scrambled datagram: key bytes (byte 3 gives the mode, byte 4 the key
// length 9 + (byte 4 AND 3)), then `plain` scrambled with `step`.
inline std::string Scrambled(const std::string& key_bytes, const std::string& plain, uint8_t step) {
  std::string key = key_bytes;
  const uint32_t k = 9 + (static_cast<uint8_t>(key[4]) & 3);
  key.resize(k, '\x11');
  const uint8_t mode = static_cast<uint8_t>(key[3]) >> 5;
  std::string out = key;
  uint32_t d = 0;
  for (char c : plain) {
    const uint32_t j = (d + 1) % k;
    key[d] =
        static_cast<char>(static_cast<uint8_t>(key[d]) ^ static_cast<uint8_t>(static_cast<uint8_t>(key[j]) + step));
    const uint8_t kd = static_cast<uint8_t>(key[d]);
    const uint8_t p = static_cast<uint8_t>(c);
    uint8_t s = 0;
    if (mode == 1) s = p ^ kd;
    if (mode == 2) s = static_cast<uint8_t>(p + kd);
    if (mode == 3) s = static_cast<uint8_t>(kd - p);
    out.push_back(static_cast<char>(s));
    d = j;
  }
  return out;
}

}  // namespace xunlei_wire
