// Winny's opening message: 11 bytes whose last five, decrypted with RC4
// under the four key bytes at offset 2, read 01 00 00 00 61.
#pragma once

#include <cstdint>

namespace zorv {
class FlowBuffer;
}

namespace zorv::winny {

inline constexpr uint64_t kHandshakeLength = 11;

// RC4: the key schedule over `key` (1 to 256 bytes), then `n` keystream
// bytes XORed into `data` in place.  Nothing for an empty or longer key.
void Rc4(const uint8_t* key, uint32_t key_length, uint8_t* data, uint32_t n);

// Whether the `available` bytes at `from` are exactly a handshake.
bool IsHandshake(const FlowBuffer& b, uint64_t from, uint64_t available);

}  // namespace zorv::winny
