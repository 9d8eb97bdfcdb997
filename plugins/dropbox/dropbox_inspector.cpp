#include "dropbox_inspector.h"

#include "framework/packet_view.h"

namespace zorv {

uint32_t DropboxInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  // The datagram on its own, whatever an earlier one left buffered.
  const PacketView datagram = ReadNewestPacketView(*conn);
  if (!datagram.Equals(0, kLanSyncOpening, sizeof kLanSyncOpening - 1)) return kNoMatch;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

}  // namespace zorv
