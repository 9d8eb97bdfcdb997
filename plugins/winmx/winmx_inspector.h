// The winmx plug-in: names the WinMX peer network (WINMX) by its TCP
// handshake on every port (a single "1" from the accepting side, then a
// fixed sequence of packet sizes in alternating directions) and by HTTP
// requests to the network's web host (docs/winmx.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"
#include "framework/lru_table.h"
#include "zorv/first_data_test.h"

namespace zorv {

class WinMXInspector : public DeclaredPlugin<WinMXInspector>, public RuleCallbacks<WinMXInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WINMX"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // A handshake opens with the accepting side's lone "1": any other first
  // data Inspect refuses at once, before a handshake is remembered.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(1, 1).FirstBytes('1');
  static constexpr auto kPushWinmx = ServiceCallOf<WinMXInspector, &WinMXInspector::AppendProtocolId>;
  static constexpr ServiceRule<WinMXInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.winmx.com", kPushWinmx},
      ServiceRuleEnd<WinMXInspector>(),
  };
  // Handshakes followed at once; beyond them a new greeting takes the
  // place of the handshake that moved least recently (counted).
  static constexpr uint64_t kMaxHandshakes = 4096;

  // The handshake's steps: after the accepting side's "1", then after
  // each packet of the size sequence.
  enum HandshakeStep : int32_t {
    kGreeted,        // "1" from the accepting side
    kOpenerKey,      // 16 bytes from the opening side
    kAccepterKey,    // 16 bytes from the accepting side
    kOpenerLogin,    // 19 bytes from the opening side
    kAccepterReply,  // 6 bytes from the accepting side
  };

  WinMXInspector() = default;
  ~WinMXInspector() override { handshakes_.Clear(); }
  void OnUnbind() { handshakes_.Clear(); }

  // TCP, every port: the handshake.
  InspectFn Inspect;
  // The connection left the chain: its handshake is forgotten.
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override;

  int32_t ProtocolId() const { return protocol_id(); }
  uint64_t HandshakeCount() const { return handshakes_.size(); }
  uint64_t HandshakeEvictions() const { return handshakes_.evictions(); }

 private:
  uint32_t GiveUp(uint64_t key);

  LruTable<uint64_t, int32_t> handshakes_{"winmx half-open handshakes", kMaxHandshakes};
};

}  // namespace zorv
