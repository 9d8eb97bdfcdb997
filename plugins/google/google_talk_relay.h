// The chat service's relay sessions: before a call or a file transfer the
// client asks a relay server over HTTP for a session ("GET
// /create_session..."), and the answer lists the relays and their UDP port,
// a STUN server and the STUN user name the client will present.  A
// GoogleTalkRelayDpi reads that answer and posts what it names
// (kGoogleTalkRelayEvent) to every worker thread, where the media flows to
// those endpoints are named (google_learnt.cpp).
//
// The event's payload is a TalkRelayEventHead followed by the user name
// and its NUL.  On the wire (between engine instances):
//   0   transport, application and media identifiers, 4 bytes each, big-endian
//   12  the three relays, the STUN server and the peer, 16 bytes each, as
//       the framework's address serialiser writes them
//   92  relay port, STUN port, 2 bytes each, big-endian
//   96  the user name and its NUL
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/inspector.h"
#include "zorv/types.h"

namespace zorv::google {

struct TalkRelayEventHead {
  uint32_t transport_protocol = 0;    // RTP, RTCP or 0
  uint32_t application_protocol = 0;  // GTALK or GTALKGAD
  uint32_t media_protocol = 0;        // GTALKFIL, GTALKAUD, GTALKVID or 0
  IpAddr relays[3];                   // entries without an address are zero
  IpAddr stun_address;                // zero when the answer named none
  IpAddr peer;                        // the answer's receiver, zero when not taken
  uint16_t relay_port = 0;
  uint16_t stun_port = 0;
};
static_assert(sizeof(TalkRelayEventHead) == 104, "the fixed part of the payload");

inline constexpr uint32_t kTalkRelayWireHead = 96;
// The longest user name a session may carry.
inline constexpr uint64_t kMaxTalkUsername = 127;

// The sizes of the two forms: the wire form is 8 bytes shorter (no
// padding).  0 for a size that cannot be one of the form.
uint32_t TalkRelayWireSize(uint32_t payload_size);
uint32_t TalkRelayPayloadSize(uint32_t wire_size);
// False unless the input is a whole event (head, a user name the rules may
// take and its NUL) and the output has exactly the other form's size.
bool SerializeTalkRelayEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeTalkRelayEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// Whether n bytes may become a STUN user-name rule as written: 1 to
// kMaxTalkUsername bytes without the pattern character '*' (or a NUL,
// which would end the rule's text).
bool IsLiteralUsername(const char* text, uint64_t n);
// A handler's payload: the head and the user name, or false when the size
// does not hold exactly one event with a literal user name.
bool ReadTalkRelayEvent(const void* payload, uint32_t size, TalkRelayEventHead* head, const char** username);
// Posts the event with the user name from the window; false when nothing
// was posted (a user name the rules may not take, no memory).
bool PostTalkRelayEvent(const TalkRelayEventHead& head, const FlowString& username);

// The lines of a relay answer's body (the window), "name=value" each.
// The value of the first line that holds `name` (its text up to the next
// CR, which an LF must follow inside the window).
bool FindLineValue(const FlowString& body, const char* name, FlowString& out);
// That value as one address literal (more than 6 bytes).
bool ParseLineAddress(const FlowString& body, const char* name, IpAddr& out);
// That value as up to `count` address literals separated by ';'; entries
// without one stay zero; one that does not parse fails the whole value.
bool ParseLineAddressList(const FlowString& body, const char* name, IpAddr* out, uint32_t count);

// The per-session parser of the relay server's answer.  Held by the
// callbacks it registers on the web parser.
class GoogleTalkRelayDpi : public Inspector {
 public:
  // The most body pieces read before the answer is given up.
  static constexpr uint32_t kMaxBodyPieces = 8;

  GoogleTalkRelayDpi(int32_t transport, int32_t application, int32_t media)
      : transport_(transport), application_(application), media_(media) {}

  // Reached only through the member callbacks: kNoMatch.
  InspectFn Inspect;
  // The answer's header block: a "text/plain" chunked or a "text/html"
  // body gets its body parser (kKeepFollow).
  InspectFn InspectResponse;
  // The body of a "text/plain" chunked answer: "key=value" lines; the user
  // name and the relay (else the STUN server) address are posted.  kDone.
  InspectFn ParseChunkedBody;
  // The body of a "text/html" answer: user name, relays, relay port, STUN
  // server and port, all required.  kDone.
  InspectFn ParseFormBody;

  int32_t transport() const { return transport_; }
  int32_t application() const { return application_; }
  int32_t media() const { return media_; }

 private:
  // One body piece through `read`; re-armed for the next piece while the
  // body goes on and nothing was posted.
  uint32_t ReadBody(ParentDpi* parent, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, bool form);
  bool ReadChunkedPiece(const FlowString& piece);
  bool ReadFormPiece(const FlowString& piece, const Tuple& tuple);
  TalkRelayEventHead Head() const;

  int32_t transport_;
  int32_t application_;
  int32_t media_;
  uint32_t pieces_ = 0;
};

}  // namespace zorv::google
