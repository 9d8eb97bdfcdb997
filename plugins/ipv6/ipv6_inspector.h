// The IPv6 layer: checks the fixed header, walks the extension headers,
// publishes them as "ipv6.hdr", reassembles fragments when "ipv6.defrag" is
// "1", and passes the packet to the layer registered for the final next
// header in its demultiplexer (kModuleIpv6, kIfaceDemux).  It also
// recognises IPv6 carried in IP (kIpProtoIpv6) and in UDP (Teredo), and
// hands those inner packets back to classification when the connection asks
// for decapsulation.
#pragma once

#include <cstdint>

#include "ipv6_reassembly.h"
#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "framework/protocol_demux.h"
#include "zorv/conn.h"
#include "zorv/interfaces.h"

namespace zorv {

class Ipv6Inspector : public DeclaredPlugin<Ipv6Inspector>, public IClassify, public IDiag {
 public:
  enum Counter : uint32_t {
    kNoConn,
    kCorruptLen,
    kCorruptHdr,
    kTruncated,
    kFragEnqueue,
    kFragEnqueueError,
    kFragDequeue,
    kFindProto,
    kFindProtoMap,
    kFailProtoMap,
    kRxPackets,
    kRxBytes,
    kCounterCount,
  };
  static const char* const kCounterNames[kCounterCount];
  static constexpr uint16_t kTeredoPort = 3544;
  // Next header that ends the walk when an extension header runs past the
  // packet.
  static constexpr uint8_t kTruncatedHeader = 255;

  // The layer's own names, then those of the next headers it names.
  static constexpr const char* kProtocols[] = {"IPV6", "TEREDO", "TCP", "UDP", "EIGRP", "OSPF"};
  enum : uint32_t { kIpv6, kTeredo, kTcp, kUdp, kEigrp, kOspf };
  static constexpr uint32_t kModule = kModuleIpv6;
  static constexpr const char* kModuleName = "IPV6";

  Ipv6Inspector() = default;
  ~Ipv6Inspector() override;

  // The "ipv6.defrag" default and validator, and the "ipv6.hdr" attribute.
  static bool OnInitPlugin();
  bool OnInitThread();
  bool RegisterInterfaces();
  // The link layer's and ip's demultiplexers, classification, and the
  // names of the next headers.
  void OnBind();
  void OnUnbind();

  InspectFn Inspect;
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override;
  bool Dump() override;

  // kIpProtoIpv6 in ip's and in its own demultiplexer.
  InspectFn InspectIpv6InIp;
  // The rule callback of UDP port 3544 (and of any port): the layer offset
  // is at the UDP payload.
  InspectFn InspectTeredo;
  // The next datagrams of a Teredo connection.
  InspectFn OnTeredoData;

  // A datagram InspectTeredo refuses at once: one of fewer bytes than an
  // IPv6 header, or opening with neither a Teredo header's 0 nor version 6.
  static constexpr FirstDataTest kTeredoTest = FirstDataTest::Sizes(40).FirstBytes(0x00).AlsoFirstBytes(0x60, 0x6F);
  static constexpr PortRule<Ipv6Inspector> kPortRules[] = {
      {kTransportUdp, kTeredoPort, PortCall<&Ipv6Inspector::InspectTeredo>},
      {kTransportUdp, 0, PortCall<&Ipv6Inspector::InspectTeredo>, kPriorityDefault, &kTeredoTest},
  };

  static void OnOption(void* object, const char* key, const char* previous, const char* value);

  // Walks the extension headers of the packet at h, of which r bytes are
  // the packet: pos ends past the last header walked; the next header
  // that ended the walk, 255 when a header (or a fragment header's eight
  // bytes) runs past r.
  static uint8_t WalkExtensions(const uint8_t* h, uint64_t r, uint64_t& pos);

  uint64_t counter(Counter c) const { return counters_[c]; }
  bool defrag() const { return defrag_; }
  IpProtocolDemux& demux() { return demux_; }
  Ipv6Reassembly& frags() { return frags_; }
  int32_t ipv6_id() const { return protocol_id(kIpv6); }
  int32_t teredo_id() const { return protocol_id(kTeredo); }
  int32_t nh_id(uint8_t number) const { return number < 255 ? nh_ids_[number] : 0; }

 private:
  uint32_t InspectFragment(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                           uint32_t pos);
  // Puts IPV6 on top of the connection's list: pushed when absent,
  // otherwise everything after it goes.
  void PutOnTop(Conn* conn);
  // Accepts the next header at the end of a Teredo packet's walk.
  bool KnownNextHeader(uint8_t nh) const;
  void ApplyDefrag(bool on);

  IpProtocolDemux demux_;
  int32_t nh_ids_[255] = {};
  lyx::intrusive_ptr<Conn> default_conn_;
  int32_t hdr_attr_ = 0;
  Ipv6Reassembly frags_;
  bool defrag_ = false;
  bool listening_ = false;
  // Set while a rebuilt packet is inspected: a fragment inside it is not
  // reassembled again.
  bool in_rebuilt_ = false;
  uint64_t counters_[kCounterCount] = {};
};

}  // namespace zorv
