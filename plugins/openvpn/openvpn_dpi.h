// The follower of a recognised OpenVPN connection's control channel: it
// walks the OpenVPN packets of both directions and hands the TLS records
// that the control packets carry to the tls plug-in's inspector through
// an inner connection (TlsClassifyConn), whose protocol list is the outer
// connection's for the call, so that the TLS name rules of other plug-ins
// name the outer connection.  OPENVPN stays current where the TLS layer
// would make SSL current.  The follower ends at the first data packet, at
// a packet that does not parse, or when the inner TLS is decided.
#pragma once

#include <cstdint>

#include "framework/classify_conn.h"
#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/vector.h"

namespace zorv {

class FlowBuffer;

namespace openvpn {

// An inner connection whose chain is the tls plug-in's inspector alone
// (empty when tls is not loaded).
class TlsClassifyConn : public ClassifyConn {
 public:
  explicit TlsClassifyConn(uint64_t key) : ClassifyConn(key) {}
  void SetupInspection(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, InspectorChain& chain) override;
};

class OpenvpnDpi : public Inspector {
 public:
  // `long_form`: the packets carry the authentication block.
  OpenvpnDpi(bool long_form, int32_t openvpn_id, int32_t ssl_id)
      : long_form_(long_form), openvpn_id_(openvpn_id), ssl_id_(ssl_id) {}

  // Walks the packet's records: kDone (the follower leaves both
  // directions) at a data packet, a broken record or a decided TLS layer;
  // otherwise it stays on this direction and answers kKeep or what the
  // TLS layer answered.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  TlsClassifyConn* inner() const { return tls_.get(); }

 private:
  uint32_t ProcessRecords(lyx::intrusive_ptr<Conn>& conn);
  // Hands `length` payload bytes at stream offset `at` of `b` to the inner
  // connection; its state, a wait read as kKeep and a refusal as kDone.
  uint32_t InspectTls(lyx::intrusive_ptr<Conn>& conn, const FlowBuffer& b, uint64_t at, uint64_t length);

  bool long_form_;
  int32_t openvpn_id_;
  int32_t ssl_id_;
  lyx::intrusive_ptr<TlsClassifyConn> tls_;
  lyx::vector<uint8_t> payload_;
};

}  // namespace openvpn
}  // namespace zorv
