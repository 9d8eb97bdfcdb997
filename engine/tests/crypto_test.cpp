// AES decryption against the FIPS-197 examples and MD5 against the RFC 1321
// test suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zorv/crypto.h"

namespace zorv {
namespace {

std::vector<unsigned char> Hex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

TEST(Aes, DecryptsTheFips197Examples) {
  struct Case {
    const char* name;
    int bits;
    const char* key;
    const char* ciphertext;
    const char* plaintext;
  } cases[] = {
      {"appendix B", 128, "2b7e151628aed2a6abf7158809cf4f3c", "3925841d02dc09fbdc118597196a0b32",
       "3243f6a8885a308d313198a2e0370734"},
      {"C.1 AES-128", 128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a",
       "00112233445566778899aabbccddeeff"},
      {"C.2 AES-192", 192, "000102030405060708090a0b0c0d0e0f1011121314151617",
       "dda97ca4864cdfe06eaf70a0ec0d7191", "00112233445566778899aabbccddeeff"},
      {"C.3 AES-256", 256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089", "00112233445566778899aabbccddeeff"},
  };
  for (auto& c : cases) {
    AES_KEY key;
    ASSERT_EQ(AES_set_decrypt_key(Hex(c.key).data(), c.bits, &key), 0) << c.name;
    auto in = Hex(c.ciphertext);
    unsigned char out[kAesBlockSize] = {};
    AES_decrypt(in.data(), out, &key);
    EXPECT_EQ(ToHex(out, sizeof(out)), c.plaintext) << c.name;
    // In place, as callers decrypting a buffer block by block may do.
    AES_decrypt(in.data(), in.data(), &key);
    EXPECT_EQ(ToHex(in.data(), in.size()), c.plaintext) << c.name;
  }
}

TEST(Aes, DecryptsBlocksOfABufferIndependently) {
  // ECB: every block of a longer buffer is decrypted on its own.
  AES_KEY key;
  ASSERT_EQ(AES_set_decrypt_key(Hex("000102030405060708090a0b0c0d0e0f").data(), 128, &key), 0);
  auto in = Hex("69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a");
  std::vector<unsigned char> out(in.size());
  for (size_t i = 0; i < in.size(); i += kAesBlockSize) AES_decrypt(&in[i], &out[i], &key);
  EXPECT_EQ(ToHex(out.data(), out.size()),
            "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
}

TEST(Aes, RefusesBadArguments) {
  AES_KEY key;
  unsigned char raw[32] = {};
  EXPECT_EQ(AES_set_decrypt_key(nullptr, 128, &key), -1);
  EXPECT_EQ(AES_set_decrypt_key(raw, 128, nullptr), -1);
  for (int bits : {0, 64, 127, 129, 512, -128}) EXPECT_EQ(AES_set_decrypt_key(raw, bits, &key), -2) << bits;
  unsigned char block[kAesBlockSize] = {1};
  AES_decrypt(nullptr, block, &key);
  AES_decrypt(block, nullptr, &key);
  AES_decrypt(block, block, nullptr);
  EXPECT_EQ(block[0], 1);
}

std::string Md5(const std::string& text, size_t piece) {
  MD5_CTX ctx;
  EXPECT_EQ(MD5_Init(&ctx), 1);
  for (size_t i = 0; i < text.size(); i += piece) {
    EXPECT_EQ(MD5_Update(&ctx, text.data() + i, std::min(piece, text.size() - i)), 1);
  }
  unsigned char digest[kMd5DigestLength];
  EXPECT_EQ(MD5_Final(digest, &ctx), 1);
  return ToHex(digest, sizeof(digest));
}

TEST(Md5, MatchesTheRfc1321Suite) {
  struct Case {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) {
    // Whole, byte by byte, and in pieces that straddle the 64-byte blocks.
    for (size_t piece : {size_t{1000}, size_t{1}, size_t{7}, size_t{63}}) {
      EXPECT_EQ(Md5(c.text, piece), c.digest) << '"' << c.text << "\" in pieces of " << piece;
    }
  }
}

TEST(Md5, RefusesBadArguments) {
  MD5_CTX ctx;
  unsigned char digest[kMd5DigestLength];
  EXPECT_EQ(MD5_Init(nullptr), 0);
  ASSERT_EQ(MD5_Init(&ctx), 1);
  EXPECT_EQ(MD5_Update(nullptr, "a", 1), 0);
  EXPECT_EQ(MD5_Update(&ctx, nullptr, 1), 0);
  EXPECT_EQ(MD5_Update(&ctx, nullptr, 0), 1);
  EXPECT_EQ(MD5_Final(nullptr, &ctx), 0);
  EXPECT_EQ(MD5_Final(digest, nullptr), 0);
  // The refused calls changed nothing: still the digest of no bytes.
  ASSERT_EQ(MD5_Final(digest, &ctx), 1);
  EXPECT_EQ(ToHex(digest, sizeof(digest)), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace zorv
