// A stand-in web parent whose message a test describes: start-line
// fields and headers as windows of its own flow buffer, set as the test
// likes (cut short, past the buffered bytes), and the protocol it answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_header.h"
#include "zorv/parent_dpi.h"

namespace zorv::testing {

// A web parent whose message a test describes: the start-line fields and
// headers are windows of `buffer`, set as the test likes.
struct FakeWebParent : ParentDpi, IWebParent {
  void* GetInterface(uint32_t id) override { return id == kIfaceWebParent ? static_cast<IWebParent*>(this) : nullptr; }
  bool GetMethod(FlowString&) override { return false; }
  bool GetUri(FlowString&) override { return false; }
  bool GetVersion(FlowString&) override { return false; }
  bool GetStatusCode(FlowString& out) override {
    out = status;
    return has_status;
  }
  bool GetHeader(const char* name, FlowString& out) override {
    for (const Header& h : headers)
      if (h.name == name) {
        out = h.value;
        return true;
      }
    return false;
  }
  bool GetBody(lyx::intrusive_ptr<Conn>, FlowString&, bool&) override { return false; }
  int32_t GetProtocolId() override { return protocol_id; }
  uint32_t GetTransactionNumber(uint8_t) override { return 1; }
  int32_t IsResponse(uint8_t) override { return 1; }
  bool GetHeaders(KeyValueHeader*& out) override {
    out = header_block;
    return header_block != nullptr;
  }

  // The window [start, start + length) of the buffer (not checked).
  FlowString Window(uint64_t start, uint64_t length) { return FlowString(&buffer, start, length); }

  struct Header {
    std::string name;
    FlowString value;
  };
  FlowBuffer buffer;
  std::vector<Header> headers;
  FlowString status;
  bool has_status = false;
  KeyValueHeader* header_block = nullptr;  // the whole block, when set
  int32_t protocol_id = 0;                 // the parent's protocol (0: none)
};

}  // namespace zorv::testing
