// One followed NetBIOS or SMB connection: frames the session stream of
// each direction (17-bit NetBIOS lengths on 139, the 24-bit length of the
// direct transport on 445), reads name-service packets and datagrams,
// finds the SMB messages they carry, marks the connection CIFS (and
// SPOOLSS) and runs the handlers of the subscribed attributes on the bytes
// each packet adds.
#pragma once

#include <cstdint>

#include "cifs_inspector.h"
#include "cifs_messages.h"
#include "zorv/inspector.h"

namespace zorv {
namespace cifs {

class CifsDpi : public Inspector {
 public:
  // The packets a direction may carry before the CIFS and SPOOLSS marks are
  // no longer looked for.
  static constexpr uint64_t kWatchPackets = 10;
  // An SMB2 message is held until it is whole only up to this size; a
  // larger one is read as it arrives.
  static constexpr uint64_t kMaxHeldMessage = 64 * 1024;

  // `direct`: the direct SMB transport of port 445 (24-bit lengths).
  CifsDpi(CifsInspector* owner, bool direct) : owner_(owner), direct_(direct) {}

  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t InspectSession(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectNameService(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The SMB message in [begin, end) of the packet's direction: true when
  // handled on this call, false when not SMB, malformed or waiting for its
  // header or data block.
  bool InspectSmb(Conn& conn, uint64_t begin, uint64_t end);

  bool watch() const { return watch_; }
  const SmbMsg& smb(uint8_t direction) const { return smb_[direction & 1]; }
  const NetbiosMsg& session(uint8_t direction) const { return session_[direction & 1]; }

 private:
  enum class Parse { kDone, kWait, kMalformed };

  Parse ParseSmb1Header(Conn& conn, SmbMsg& r);
  Parse ParseSmb2Header(SmbMsg& r);
  // A header or block that is not wholly there: more may come while the
  // carrying message is not complete.
  static Parse Missing(const SmbMsg& r, uint64_t available) {
    return available < r.end ? Parse::kWait : Parse::kMalformed;
  }
  // Bytes from `offset` on must stay buffered for the next packet.
  void Keep(uint64_t offset) {
    if (offset < keep_from_) keep_from_ = offset;
  }
  void ReadSessionMessages(Conn& conn);

  template <auto Self>
  void Follow(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  template <auto Self>
  uint32_t Decide(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const HandlerMap<NetbiosMsg>& service);

  lyx::intrusive_ptr<CifsInspector> owner_;
  bool watch_ = true;
  bool direct_ = false;
  SmbMsg smb_[2];
  NetbiosMsg session_[2];
  uint64_t keep_from_ = ~uint64_t{0};
};

}  // namespace cifs
}  // namespace zorv
