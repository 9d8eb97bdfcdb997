// The interface broker: plug-ins publish objects under (module, interface)
// pairs on each worker thread and fetch what others published.
#pragma once

#include <cstdint>

#include "zorv/api.h"

namespace zorv {

enum ModuleId : uint32_t {
  kModuleEth = 257,
  kModuleIp = 258,
  kModuleTcp = 259,
  kModuleUdp = 260,
  kModuleHttp = 261,
  kModuleTls = 262,
  kModuleStun = 263,
  kModuleSip = 264,
  kModuleRtsp = 265,
  kModulePortTable = 266,
  kModuleXmpp = 268,
  kModuleEpmap = 269,
  kModuleIpv6 = 270,
  kModuleSkype = 271,
  kModuleMeebo = 272,
  kModuleRtmp = 273,
  kModuleDns = 275,
  kModuleEngine = 276,
  kModuleRtp = 277,
  kModuleWebdav = 278,
  kModuleRtcp = 279,
  kModuleGre = 280,
  kModuleIcmp = 282,
  kModuleKerberos = 284,
};

enum InterfaceId : uint32_t {
  kIfaceDiag = 1,
  kIfaceDemux = 4,
  kIfaceIpPortRules = 5,
  kIfaceKeyValueRules = 8,
  kIfaceEpmapUuids = 10,
  kIfaceMeeboApps = 13,
  kIfaceHostPairs = 14,
  kIfaceConnTrack = 11,
  kIfaceCustomClassify = 12,
  kIfaceClassifyConn = 18,
  kIfaceWebParent = 19,
  kIfaceTlsParent = 20,
  kIfaceDnsParent = 21,
  kIfaceTcpParent = 22,
  kIfaceDecompressor = 23,
  kIfaceStunParent = 25,
  kIfaceMediaApps = 24,
  kIfaceTlsRules = 26,
  kIfaceParentDpi = 27,
  kIfaceKerberosAll = 40,
};

class MURB_API InterfaceBroker {
 public:
  // Process-wide: names a module.  False when the number or the name is
  // taken by another module.
  static bool RegisterModule(uint32_t module, const char* name);
  // The number of a registered module name, 0 when unknown.
  static uint32_t GetModuleId(const char* name);
  static const char* GetModuleName(uint32_t module);

  // Per worker thread.  Publishing does not need a registered module.
  // False when the pair is already published on this thread.
  static bool RegisterInterface(uint32_t module, uint32_t iface, void* object);
  // Removes the pair only when it still holds `object`.
  static bool UnregisterInterface(uint32_t module, uint32_t iface, void* object);
  // Null when nothing is published under the pair on this thread.
  static void* GetInterface(uint32_t module, uint32_t iface);

  template <typename T>
  static T* Get(uint32_t module, uint32_t iface) {
    return static_cast<T*>(GetInterface(module, iface));
  }
};

}  // namespace zorv
