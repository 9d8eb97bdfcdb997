// The irc plug-in's thread instance: names IRC connections on TCP 6665 to
// 6669 by the first line, on any TCP port by the first line and a second
// packet, and inside TLS by server names; on followed connections it reads
// every line ("irc.request." and "irc.response." + command word) and learns
// the endpoints that DCC offers announce, on every worker thread
// (kIrcDccEvent).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "zorv/inspector_callback.h"
#include "zorv/lyx/vector.h"
#include "zorv/sync_event.h"
#include "framework/trie.h"
#include "zorv/types.h"
#include "irc_ids.h"

namespace zorv {

class FlowBuffer;

// One row of the TLS server-name table: a name pattern and the TLS port on
// which that network offers IRC.
struct IrcServerRow {
  const char* pattern;
  uint16_t port;
};
// Sorted by port, ended by {nullptr, 0}.
extern const IrcServerRow kIrcServers[];

// A DCC offer as the parser reads it from the text between "DCC " and the
// closing 0x01.
struct DccOffer {
  bool accepted = false;
  bool has_file = false;
  uint64_t file_start = 0;  // the file name without its quotes
  uint64_t file_end = 0;
  IpAddr address;
  uint16_t port = 0;
};
// Reads the offer in [from, to) of the buffer.  A type word of 4 to 7 bytes
// ending in SEND, RECV (both with a file name) or CHAT, then the file name
// or chat word, the address (decimal IPv4 number or IPv6 text), the port.
// An argument without its closing quote or blank refuses the offer.
DccOffer ParseDccOffer(const FlowBuffer& b, uint64_t from, uint64_t to);

class IrcInspector : public DeclaredPlugin<IrcInspector>, public RuleCallbacks<IrcInspector> {
 public:
  using NameTrie = trie<int, char_traits_nocase, 1>;
  static constexpr SyncEventId kDccEvent = kIrcDccEvent;
  static constexpr uint32_t kDccSeconds = 300;
  // The longest line kept while it waits for its end (RFC 1459 line size).
  static constexpr uint64_t kMaxLine = 512;
  static constexpr const char* kRequestFamily = "irc.request.";
  static constexpr const char* kResponseFamily = "irc.response.";
  static constexpr const char* kDccFilename = "irc.dcc.filename";
  static constexpr const char* kDccSender = "irc.dcc.sender";
  static constexpr const char* kDccReceiver = "irc.dcc.receiver";

  static constexpr const char* kProtocols[] = {"IRC"};

  // The TLS table's rule callback: the row's port must be the server port.
  class PortMatcher : public Inspector {
   public:
    PortMatcher(uint16_t port, const InspectorCallback& target) : port_(port), target_(target) {}
    uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
    uint16_t port() const { return port_; }

   private:
    uint16_t port_;
    InspectorCallback target_;
  };

  IrcInspector() = default;
  ~IrcInspector() override = default;

  // The attributes and the event's serialisation.
  static bool OnInitPlugin();
  // TLS name rules and attribute registrations, after the port rules.
  void OnBind();
  void OnUnbind();

  // Ports 6665 to 6669: the first line decides.
  InspectFn Inspect;
  // Any port: a first packet that passes the first-line test, then a second.
  InspectFn InspectAnyPort;
  // The "irc.*" TLS name rule: a name with a dot after "irc.".
  InspectFn InspectTlsName;
  // Reads the lines of the packet's direction and asks for its next data.
  InspectFn ReadLines;
  // kDccEvent on every worker thread: a learnt rule for the DCC endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("IrcInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<IrcInspector> kEvents[] = {{kDccEvent, EventCall<&IrcInspector::OnSyncEvent>}};
  // The first line opens with a prefix (':') or with one of the first
  // words (PASS, NICK, CAP, USER, NOTICE); anything else is refused at
  // once.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest{}.FirstBytes(':', 'C', 'N', 'P', 'U');
  // The well-known ports in the order their rules go in, then any port.
  // A refusal gives way to the port table's guess of IRC, which the
  // well-known ports' rows see first (their own entries, untested) and
  // 194 and 994 only through the any-port member: those two ports' rows
  // name it without a test, the any-port row with one (a connection both
  // match is tested by its port row's entry).
  static constexpr PortRule<IrcInspector> kPortRules[] = {
      {kTransportTcp, 6667},
      {kTransportTcp, 6668},
      {kTransportTcp, 6669},
      {kTransportTcp, 6665},
      {kTransportTcp, 6666},
      {kTransportTcp, 194, PortCall<&IrcInspector::InspectAnyPort>},
      {kTransportTcp, 994, PortCall<&IrcInspector::InspectAnyPort>},
      {kTransportTcp, 0, PortCall<&IrcInspector::InspectAnyPort>, kPriorityDefault, &kFirstDataTestAnyPort},
  };

  int32_t ProtocolId() const { return protocol_id(); }
  // The first line of a direction starts with a registration or notice word.
  static bool PassesFirstLine(const FlowBuffer& b);
  static bool ValidateName(const char* name);
  uint64_t MatcherCount() const { return port_matchers_.size(); }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
  // IRC pushed, both directions' lines read from here on.
  uint32_t Classify(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  void ReadLine(FlowBuffer& b, uint64_t start, uint64_t end, bool response);
  void ReadDccOffer(FlowBuffer& b, uint64_t start, uint64_t command, uint64_t end);
  // A line whose command word the family trie does not hold by name, while
  // a subscription takes the family whole.
  void DispatchUnnamed(int32_t family, const FlowBuffer& b, uint64_t from, uint64_t to, const FlowString& line);
  // The longest command word handed over that way.
  static constexpr uint64_t kMaxMemberLength = 32;
  void SetTlsRules(bool add);

  lyx::vector<lyx::intrusive_ptr<PortMatcher>> port_matchers_;
  NameTrie request_names_;
  NameTrie response_names_;
  int32_t dcc_filename_ = 0;
  int32_t dcc_sender_ = 0;
  int32_t dcc_receiver_ = 0;
};

}  // namespace zorv
