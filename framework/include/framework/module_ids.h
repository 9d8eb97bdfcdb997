// The broker modules of the plug-ins that others fetch objects from, and
// the interface numbers those objects are published under.
#pragma once

#include <cstdint>

#include "zorv/broker.h"

namespace zorv {

inline constexpr uint32_t kModuleEth = 257;
inline constexpr uint32_t kModuleIp = 258;
inline constexpr uint32_t kModuleTcp = 259;
inline constexpr uint32_t kModuleUdp = 260;
inline constexpr uint32_t kModuleHttp = 261;
inline constexpr uint32_t kModuleTls = 262;
inline constexpr uint32_t kModuleStun = 263;
inline constexpr uint32_t kModuleSip = 264;
inline constexpr uint32_t kModuleRtsp = 265;
inline constexpr uint32_t kModulePortTable = 266;
inline constexpr uint32_t kModuleXmpp = 268;
inline constexpr uint32_t kModuleEpmap = 269;
inline constexpr uint32_t kModuleIpv6 = 270;
inline constexpr uint32_t kModuleRtmp = 273;
inline constexpr uint32_t kModuleDns = 275;
inline constexpr uint32_t kModuleRtp = 277;
inline constexpr uint32_t kModuleOpenvpn = 281;
inline constexpr uint32_t kModuleKerberos = 284;

inline constexpr uint32_t kIfacePortMap = 0;        // IPortMap, of kModulePortTable
inline constexpr uint32_t kIfaceDemux = 4;
inline constexpr uint32_t kIfaceIpPortRules = 5;
inline constexpr uint32_t kIfaceKeyValueRules = 8;
inline constexpr uint32_t kIfaceEpmapUuids = 10;
inline constexpr uint32_t kIfaceConnTrack = 11;
inline constexpr uint32_t kIfaceHostPairs = 14;
inline constexpr uint32_t kIfaceTlsInspector = 17;   // the tls plug-in's inspector, of kModuleTls
inline constexpr uint32_t kIfaceClassifyConn = 18;
inline constexpr uint32_t kIfaceWebParent = 19;
inline constexpr uint32_t kIfaceTlsParent = 20;
inline constexpr uint32_t kIfaceDnsParent = 21;
inline constexpr uint32_t kIfaceTcpParent = 22;
inline constexpr uint32_t kIfaceMediaApps = 24;
inline constexpr uint32_t kIfaceStunParent = 25;
inline constexpr uint32_t kIfaceTlsRules = 26;
inline constexpr uint32_t kIfaceParentDpi = 27;
inline constexpr uint32_t kIfaceTcpEvents = 33;      // IRegisterTcpEvent, of kModuleTcp
inline constexpr uint32_t kIfaceKerberosAll = 40;

}  // namespace zorv
