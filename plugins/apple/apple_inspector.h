// The apple plug-in's thread instance: names the computer and phone
// maker's services, its web sites APPLE, its media store ITUNES, its push
// notifications APNS, its cloud storage ICLOUD, its software updates
// APPLEUPD, its video calls FACETIME and its maps APPLEMAP, by rules in the
// HTTP header, TLS name and SIP header stores.  Four checks look closer:
// the storage accounts the cloud keeps at another company's blob storage
// are told by the first label of the host name, a maps client by the host
// it talks to, and a call's signalling by its User-Agent inside a TLS
// session whose cipher suite does not encrypt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "framework/name_pushers.h"

namespace zorv {

namespace tls {
class IRegisterTlsEvent;
}

struct FlowString;

// The account names a storage label may start with (each followed by
// exactly kStorageAccountDigits decimal digits).
struct StorageAccountPrefixes {
  const char* const* names = nullptr;
  size_t count = 0;
};

class AppleInspector : public DeclaredPlugin<AppleInspector> {
 public:
  static constexpr const char* kProtocols[] = {"APPLE",    "ITUNES",   "APNS",    "ICLOUD",
                                               "APPLEUPD", "FACETIME", "APPLEMAP"};
  enum : uint32_t { kApple, kItunes, kApns, kIcloud, kUpdate, kFacetime, kMaps };

  // Every rule names its own member; Inspect itself claims nothing.
  InspectFn Inspect;

  // The blob-storage TLS name and Host: ICLOUD when the first label is a
  // storage account.
  InspectFn InspectStorageServerName;
  InspectFn InspectStorageHost;
  // A "Maps/" client: APPLEMAP when its Host holds ".apple.".
  InspectFn InspectMapsClient;
  // The session that negotiated the null cipher with DEFLATE: its data
  // is searched for the call client's User-Agent in both directions.
  InspectFn InspectNullCipherSession;
  // FACETIME when the direction's data holds the call client's
  // User-Agent; otherwise kMoreData (called again with the direction's
  // next packet) until the direction has carried more than
  // kViceroyPacketLimit packets, then kNoMatch.
  InspectFn InspectViceroy;

  static constexpr uint64_t kStorageAccountDigits = 6;
  static constexpr uint64_t kViceroyPacketLimit = 10;
  // The null-cipher suite (TLS_ECDH_anon_WITH_NULL_SHA) and DEFLATE.
  static constexpr uint16_t kNullCipherSuite = 0xC015;
  static constexpr uint8_t kDeflateCompression = 1;

  // Whether the label (length bytes) is one of `prefixes` followed by
  // exactly kStorageAccountDigits decimal digits; the first form uses the
  // plug-in's own list.
  static bool IsStorageAccount(const char* label, size_t length);
  static bool IsStorageAccount(const char* label, size_t length, const StorageAccountPrefixes& prefixes);
  // The first label of a Host value (the whole value without a dot).
  static bool IsStorageAccountHost(const FlowString& host, const StorageAccountPrefixes& prefixes);
  // Whether a Host value holds ".apple.".
  static bool IsMapsHost(const FlowString& host);
  static const StorageAccountPrefixes kStorageAccounts;

  // The third store of the table is the sip plug-in's header store.
  static constexpr ServiceStoreId kThirdStore{kModuleSip, kIfaceKeyValueRules};
  static constexpr uint32_t StoreSip = StoreThird;
  // The services' rules (apple_rules.cpp).
  static const ServiceRule<AppleInspector> kServiceRules[];

  // The cipher rule, beside the table.
  void OnBind();
  void OnUnbind();

 private:
  uint32_t WatchViceroy(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint8_t direction);

  tls::IRegisterTlsEvent* cipher_store_ = nullptr;
};

}  // namespace zorv
