// The nntp plug-in: names NNTP by the server's welcome ("200 " or "201 ")
// or the client's first command on the news ports and any port, and four
// commercial news providers by the welcome text, the HTTP Host or the TLS
// server name (NNTP, then the provider's protocol).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/vector.h"

namespace zorv {

// One provider: its host pattern, the text that follows the welcome code
// on its servers, that text's length.  Its protocol name is the one of
// NntpInspector::kProtocols at the row's position after NNTP.
struct NntpProviderRow {
  const char* host;
  const char* welcome;
  uint32_t welcome_length;
};
// Ended by a row whose host is null.
extern const NntpProviderRow kNntpProviders[];

// Pushes NNTP, then the provider's protocol.
class NntpPusher : public Inspector {
 public:
  NntpPusher(int32_t nntp_id, int32_t provider_id) : nntp_id_(nntp_id), provider_id_(provider_id) {}
  InspectFn Inspect;
  int32_t provider_id() const { return provider_id_; }

 private:
  int32_t nntp_id_;
  int32_t provider_id_;
};

class NntpInspector : public DeclaredPlugin<NntpInspector>, public RuleCallbacks<NntpInspector> {
 public:
  static constexpr uint16_t kNntpsPort = 563;

  // NNTP, then the providers' protocols in the order of kNntpProviders.
  static constexpr const char* kProtocols[] = {"NNTP", "GIGANEWS", "ASTRAWEB", "USENET", "SUPRNEWS"};
  enum : uint32_t { kNntp, kFirstProvider };
  // A first call is refused at once unless it is the server's welcome
  // ("200 " or "201 "): the client's first command waits for the welcome.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest{}.FirstBytes('2');
  // The ports news is seen on (proxies and web ports among them), the TLS
  // ports, then any port.  A refusal gives way to the port table's guess
  // of NNTP (119), which only the ports' rows see: they carry no test, the
  // any-port row does (a connection both match is tested by its port
  // row's entry).
  static constexpr PortRule<NntpInspector> kPortRules[] = {
      {kTransportTcp, 23},
      {kTransportTcp, 25},
      {kTransportTcp, 80},
      {kTransportTcp, 81},
      {kTransportTcp, 119},
      {kTransportTcp, 1818},
      {kTransportTcp, 3128},
      {kTransportTcp, 8000},
      {kTransportTcp, 8080},
      {kTransportTcp, 9000},
      {kTransportTcp, 443},
      {kTransportTcp, 563},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };

  // One pusher per provider.
  bool OnInitThread();
  // The providers' Host and TLS name rules and the TLS port callback.
  void OnBind();
  void OnUnbind();

  InspectFn Inspect;
  int32_t ProtocolId() const { return protocol_id(kNntp); }
  uint64_t PusherCount() const { return pushers_.size(); }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
  InspectFn OnWelcome;
  uint32_t OnFirstCommand(lyx::intrusive_ptr<Conn>& conn);
  void SetNameRules(bool add);

  lyx::vector<lyx::intrusive_ptr<NntpPusher>> pushers_;
};

}  // namespace zorv
