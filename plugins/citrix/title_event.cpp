#include "title_event.h"

#include "framework/sync_serializers.h"
#include "zorv/murb_c.h"

namespace zorv::citrix {

namespace {

bool Convert(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size < kMinTitleEvent || output_size < input_size) return false;
  IpAddr addresses[2];
  murb_memcpy(addresses, input, sizeof addresses);
  addresses[0] = ToNetworkOrder(addresses[0]);
  addresses[1] = ToNetworkOrder(addresses[1]);
  uint8_t* out = static_cast<uint8_t*>(output);
  murb_memcpy(out + kTitleEventHead, static_cast<const uint8_t*>(input) + kTitleEventHead,
              input_size - kTitleEventHead);
  murb_memcpy(out, addresses, sizeof addresses);
  return true;
}

}  // namespace

static_assert(sizeof(IpAddr) * 2 == kTitleEventHead, "the payload opens with two addresses");

uint32_t TitleEventSize(uint32_t size) { return size; }

bool SerializeTitleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  return Convert(input, input_size, output, output_size);
}

bool DeserializeTitleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  return Convert(input, input_size, output, output_size);
}

uint32_t WriteTitleEvent(const IpAddr& client, const IpAddr& server, const char* title, uint64_t length,
                         uint8_t* out) {
  if (!out || length > kMaxTitle || (length > 0 && !title)) return 0;
  murb_memcpy(out, &client, sizeof client);
  murb_memcpy(out + sizeof client, &server, sizeof server);
  if (length > 0) murb_memcpy(out + kTitleEventHead, title, length);
  out[kTitleEventHead + length] = 0;
  return static_cast<uint32_t>(kTitleEventHead + length + 1);
}

bool ReadTitleEvent(const void* payload, uint32_t size, TitleEvent* out) {
  if (!payload || !out || size < kMinTitleEvent || size > kMaxTitleEvent) return false;
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  const uint64_t length = size - kMinTitleEvent;
  if (p[size - 1] != 0) return false;
  for (uint64_t i = 0; i < length; ++i)
    if (p[kTitleEventHead + i] == 0) return false;
  murb_memcpy(&out->client, p, sizeof out->client);
  murb_memcpy(&out->server, p + sizeof out->client, sizeof out->server);
  out->title = reinterpret_cast<const char*>(p + kTitleEventHead);
  out->length = length;
  return true;
}

}  // namespace zorv::citrix
