#include "xunlei_message.h"

#include "zorv/crypto.h"
#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"
#include "framework/learnt_host.h"

namespace zorv::xunlei {
namespace {

constexpr uint32_t kAcceptedLeadWords[] = {1, 2, 6, 10, 20, 53, 60, 65, 66, 70, 100, 130, 2012, 0x30000};
constexpr uint32_t kUdpCommands[] = {50, 59, 62};

constexpr char kUrlStart[] = "http://";
constexpr uint64_t kUrlStartLength = sizeof kUrlStart - 1;
constexpr uint64_t kCountLength = 4;
constexpr uint64_t kKeyInputLength = 8;
constexpr uint64_t kLengthWordAt = 8;
constexpr uint32_t kMaxScrambleKey = 12;
constexpr uint64_t kMinScrambled = 10;
enum ScrambleMode : uint8_t { kXor = 1, kSubtractFromKey = 2, kSubtractKey = 3 };

uint32_t ReadLe32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return uint32_t{u[0]} | (uint32_t{u[1]} << 8) | (uint32_t{u[2]} << 16) | (uint32_t{u[3]} << 24);
}

// First "http://" in [from, length), or length.
uint64_t FindUrlStart(const char* plain, uint64_t from, uint64_t length) {
  for (uint64_t i = from; i < length && length - i >= kUrlStartLength; ++i)
    if (murb_memcmp(plain + i, kUrlStart, kUrlStartLength) == 0) return i;
  return length;
}

}  // namespace

bool IsAcceptedLeadWord(uint32_t word) {
  for (uint32_t accepted : kAcceptedLeadWords)
    if (word == accepted) return true;
  return false;
}

bool IsWholeMessage(const FlowBuffer& b, uint64_t m, uint64_t available) {
  if (available <= kHeaderLength || m > b.End() || b.End() - m < available) return false;
  const uint64_t body = b.GetUInt32LE(m + kLengthWordAt);
  return available == body + kHeaderLength;
}

bool DecryptMessage(const FlowBuffer& b, uint64_t m, lyx::buffer<char>& plain, uint64_t& length) {
  length = 0;
  uint8_t key_input[kKeyInputLength];
  if (!b.Copy(key_input, m, kKeyInputLength)) return false;
  const uint64_t n = b.GetUInt16LE(m + kLengthWordAt);
  // The cipher runs in whole blocks: the body rounded up to one must be
  // buffered from the message's own start, or nothing is decrypted.  Only
  // the body's own n bytes are copied; the rest of the last block is zero.
  const uint64_t padded = (n + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
  if (n == 0 || m > b.End() || b.End() - m < kHeaderLength + padded) return false;

  unsigned char digest[kMd5DigestLength];
  MD5_CTX md5;
  if (!MD5_Init(&md5) || !MD5_Update(&md5, key_input, kKeyInputLength) || !MD5_Final(digest, &md5)) return false;
  AES_KEY key;
  if (AES_set_decrypt_key(digest, 128, &key) != 0) return false;

  lyx::buffer<char> cipher;
  if (!cipher.resize(padded) || !plain.resize(padded)) {
    plain.clear();
    return false;
  }
  if (!b.Copy(cipher.data(), m + kHeaderLength, n)) {
    plain.clear();
    return false;
  }
  for (uint64_t at = 0; at < padded; at += kAesBlockSize)
    AES_decrypt(reinterpret_cast<const unsigned char*>(cipher.data() + at),
                reinterpret_cast<unsigned char*>(plain.data() + at), &key);
  length = n;
  return true;
}

uint32_t WalkUrlList(const char* plain, uint64_t length, UrlSink sink, void* context) {
  if (!plain || !sink) return 0;
  uint32_t found = 0;
  uint64_t window = 0;
  while (window < length) {
    const uint64_t match = FindUrlStart(plain, window, length);
    if (match == length || match < kCountLength) break;
    const uint64_t count = ReadLe32(plain + match - kCountLength);
    if (count == 0 || count > length - match) break;
    sink(context, plain + match, count);
    ++found;
    window = match + count;
  }
  return found;
}

uint32_t ScanUrls(const FlowBuffer& b, uint64_t m, UrlSink sink, void* context) {
  if (b.GetUInt32LE(m) != kUrlListType) return 0;
  lyx::buffer<char> plain;
  uint64_t length = 0;
  if (!DecryptMessage(b, m, plain, length)) return 0;
  return WalkUrlList(plain.data(), length, sink, context);
}

uint64_t FileNameStart(const char* url, uint64_t length) {
  for (uint64_t i = length; i > 0; --i)
    if (url[i - 1] == '/') return i;
  return 0;
}

bool FilePattern(const char* url, uint64_t length, lyx::string& pattern) {
  if (!url) return false;
  const uint64_t s = FileNameStart(url, length);
  if (s <= 2) return false;
  // An empty file name (a URL that ends in '/') is learnt as "*/".
  if (s < length && !IsLearnableHostName(url + s, length - s)) return false;
  pattern = lyx::string("*/");
  if (!pattern.append(url + s, length - s)) return false;
  return pattern.size() == 2 + (length - s);
}

uint32_t Descramble(const FlowBuffer& b, uint64_t from, uint64_t available, uint8_t step, uint8_t* out,
                    uint32_t count) {
  if (available < kMinScrambled || count == 0 || !out || from > b.End() || b.End() - from < available) return 0;
  const uint32_t k = 9 + (b.At(from + 4) & 3);
  if (k >= available) return 0;
  const uint8_t mode = b.At(from + 3) >> 5;
  if (mode != kXor && mode != kSubtractFromKey && mode != kSubtractKey) return 0;
  uint8_t key[kMaxScrambleKey];
  if (!b.Copy(key, from, k)) return 0;
  uint32_t d = 0;
  uint32_t i = 0;
  for (uint64_t p = k; p < available && i < count; ++p, ++i) {
    const uint32_t j = (d + 1) % k;
    key[d] = static_cast<uint8_t>(key[d] ^ static_cast<uint8_t>(key[j] + step));
    const uint8_t in = b.At(from + p);
    if (mode == kXor)
      out[i] = static_cast<uint8_t>(in ^ key[d]);
    else if (mode == kSubtractFromKey)
      out[i] = static_cast<uint8_t>(in - key[d]);
    else
      out[i] = static_cast<uint8_t>(key[d] - in);
    d = j;
  }
  return i;
}

bool IsScrambledCommand(const FlowBuffer& b, uint64_t from, uint64_t available, uint8_t step) {
  uint8_t word[4];
  if (Descramble(b, from, available, step, word, sizeof word) < sizeof word) return false;
  const uint32_t value = ReadLe32(reinterpret_cast<const char*>(word));
  for (uint32_t command : kUdpCommands)
    if (value == command) return true;
  return false;
}

}  // namespace zorv::xunlei
