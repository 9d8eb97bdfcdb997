// Base64 text of any bytes: the decoded length the decoder promises is the
// length every decoding form delivers.
#include <vector>

#include "fuzz_targets.h"
#include "heap_balance.h"
#include "zorv/base64.h"
#include "zorv/lyx/buffer.h"
#include "zorv/murb_c.h"

namespace zorv::fuzz {

int Base64(const uint8_t* data, size_t size) {
  HeapBalance balance;
  Base64Decoder decoder(data, size);
  const uint64_t length = decoder.GetDecodedLen();
  FUZZ_CHECK(length <= size);

  std::vector<uint8_t> exact(length);
  uint64_t written = 0;
  const bool valid = decoder.Decode(exact.data(), length, &written);
  if (length > 0) {
    FUZZ_CHECK(valid && written == length);
    // One byte short of room must fail.
    std::vector<uint8_t> small(length - 1);
    FUZZ_CHECK(!decoder.Decode(small.data(), length - 1, nullptr));
  }

  lyx::buffer<char> out;
  if (decoder.Decode(out)) {
    FUZZ_CHECK(out.size() == length && (length == 0 || murb_memcmp(out.data(), exact.data(), length) == 0));
  } else {
    FUZZ_CHECK(out.size() == 0);
  }
  return 0;
}

}  // namespace zorv::fuzz
