// The skype plug-in's thread instance: watches every new TCP and UDP
// connection through any-port rules, runs the sub-inspectors that look for
// the marks of Skype, names recognised connections SKYPE with a phase or a
// service sub-type, and shares what it learns (hosts, users, frame-number
// steps, recognised endpoints) with the other worker threads through its
// replicated events (skype_ids.h).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/inspector.h"
#include "zorv/app_stack.h"
#include "zorv/interfaces.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/string.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "sequence_cache.h"
#include "skype_ids.h"
#include "skype_settings.h"
#include "skype_tables.h"
#include "sub_inspectors.h"

namespace zorv {
namespace skype {

// kSkypeUsersEvent as the process holds it.
struct UserHashEvent {
  static constexpr uint32_t kWireSize = 49;
  static constexpr uint32_t kWireText = 33;
  char text[40] = {};
  IpAddr address;
};

// kSkypeFlowsEvent as the process holds it.
struct FlowRecord {
  static constexpr uint32_t kWireSize = 39;
  IpAddr first;
  IpAddr second;
  uint16_t first_port = 0;
  uint16_t second_port = 0;
  uint8_t protocol = 0;
  uint8_t direction = 0;
  uint8_t flag = 0;
};

uint32_t UserHashWireSize(uint32_t host_size);
bool SerializeUserHash(const void* input, uint32_t input_size, void* output, uint32_t output_size);
uint32_t UserHashHostSize(uint32_t wire_size);
bool DeserializeUserHash(const void* input, uint32_t input_size, void* output, uint32_t output_size);
uint32_t FlowRecordWireSize(uint32_t host_size);
bool SerializeFlowRecord(const void* input, uint32_t input_size, void* output, uint32_t output_size);
uint32_t FlowRecordHostSize(uint32_t wire_size);
bool DeserializeFlowRecord(const void* input, uint32_t input_size, void* output, uint32_t output_size);

class SkypeInspector : public DeclaredPlugin<SkypeInspector>, public ICustomClassify {
 public:
  // At most this many connections are watched at once (the least recently
  // seen one is dropped first).
  static constexpr uint64_t kMaxWatched = 4096;
  static constexpr uint64_t kMaxUsers = 1024;
  static constexpr int kMaxSubInspectors = 3;
  // Learnt login servers answer on these ports for this long.
  static constexpr uint16_t kLoginServerPorts[] = {80, 443};
  static constexpr uint32_t kLoginRuleSeconds = 200;
  // Bytes of type-13 traffic after which authentication is taken as done.
  static constexpr uint64_t kAuthenticationCutoffKb = 10;
  // The user hash: the 32 characters that follow the byte after "uhash="
  // (the client writes one character before the hash itself).
  static constexpr char kUserHashParameter[] = "uhash=";
  static constexpr uint64_t kUserHashValueOffset = 7;
  static constexpr uint64_t kUserHashLength = 32;

  enum Name { kSkype, kProbe, kAuth, kOut, kP2P, kFileTransfer, kVoice, kVideo, kNameCount };
  static constexpr const char* kProtocols[] = {"SKYPE",    "SKYPROBE", "SKYPAUTH", "SKYPEOUT",
                                               "SKYPEP2P", "SKYPEFT",  "SKYVOICE", "SKYVIDEO"};
  static_assert(CountOf(kProtocols) == kNameCount, "one name per Name");
  static constexpr uint32_t kModule = kModuleSkype;
  static constexpr const char* kModuleName = "SKYPE";
  // The SkypeOut port, then any port, each on UDP and TCP.
  static constexpr PortRuleRow kPortRules[] = {
      {kTransportUdp, kSkypeOutPort}, {kTransportTcp, kSkypeOutPort}, {kTransportUdp, 0}, {kTransportTcp, 0}};

  SkypeInspector();
  ~SkypeInspector() override;

  // The settings, the custom rule validator and the serialisation of the
  // replicated events.
  static bool OnInitPlugin();
  // The settings, the sequence cache and the configuration bindings.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The TLS hello random and not-TLS callback; warnings for absent stores.
  void OnBind();
  void OnUnbind();

  // The dispatcher of every new TCP and UDP connection.
  InspectFn Inspect;
  // Forgets the connection's sub-inspectors.
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override;

  // After recognition: replicate, then name.
  InspectFn ClassifyFlow;
  InspectFn OnTlsRandom;
  InspectFn OnServerName;
  // A stream that began as TLS and stopped being TLS: the server's next
  // record, 79 bytes with the service's hello random, names Skype.
  InspectFn OnTlsHandshakeEnd;
  InspectFn CheckServerHello;
  InspectFn InspectHttp;
  InspectFn AnalyzeFlow;
  InspectFn AnalyzeService;
  // The service's own domains and the message gateway of its sister
  // messenger on TLS; the service's domains on HTTP.
  static const ServiceRule<SkypeInspector> kServiceRules[];
  bool ApplyUserBinding(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // ICustomClassify: "username=NAME" rules of "customrule.SKYPE".
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;

  // Host history and users.
  bool HasHistory(const IpAddr& address);
  void MarkHost(const IpAddr& address);
  void SyncUpdateDirectory(const char* hash, const IpAddr& address);

  // Replication.
  void PublishFlow(const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint8_t flag);
  void PublishTouchHost(const IpAddr& address);
  void PublishUserHash(const char* hash, const IpAddr& address);
  void SyncLearnFlow(const FlowRecord& record);
  void OnMarkHost(const void* payload, uint32_t size);
  void OnUserHash(const void* payload, uint32_t size);
  void OnFlow(const void* payload, uint32_t size);
  void OnTouchHost(const void* payload, uint32_t size);
  static constexpr EventRow<SkypeInspector> kEvents[] = {
      {kSkypeFlowsEvent, EventCall<&SkypeInspector::OnFlow>},
      {kSkypeTouchHostsEvent, EventCall<&SkypeInspector::OnTouchHost>},
      {kSkypeHostsEvent, EventCall<&SkypeInspector::OnMarkHost>},
      {kSkypeUsersEvent, EventCall<&SkypeInspector::OnUserHash>},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("skype::SkypeInspector::InitThread");
  // The sequence cache's event, whose handler is the cache.
  static constexpr SyncEventId kClaimedEvents[] = {kSkypeSequencesEvent};

  int32_t Id(Name n) const { return protocol_id(n); }
  HostHistory& history() { return history_; }
  LearntEndpoints& learnt() { return learnt_; }
  SkypeSettings& settings() { return *settings_; }
  SequenceCache* sequence_cache() { return cache_.get(); }
  uint64_t watched() const { return table_.size(); }
  // The bound user of a hash, or null.
  UserEntry* FindUser(const lyx::string& hash);

 private:
  struct SubInspectors {
    lyx::intrusive_ptr<Inspector> items[kMaxSubInspectors];
  };
  struct KeyHasher {
    uint32_t operator()(uint64_t k) const { return static_cast<uint32_t>(k) + static_cast<uint32_t>(k >> 32); }
  };
  struct TextHasher {
    uint32_t operator()(const lyx::string& s) const;
  };

  void SetTlsCallbacks(bool add);
  void FillSubInspectors(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, SubInspectors& list);
  // A new UDP connection off the SkypeOut port gets the sequence inspector
  // only: true when that one would give up on this datagram, so the
  // connection is let go without building its sub-inspectors.
  static bool OnlySequenceRejects(const Tuple& tuple, Conn& conn);
  // Replaces the connection's Skype entries by SKYPE (current) and `sub`;
  // nothing when they are there already.
  void SetSubtype(AppStack& stack, int32_t sub);
  void RemoveSkypeEntries(AppStack& stack, int32_t also = 0);
  bool IsSkypeId(int32_t id) const;
  uint32_t KeepWatching(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  lyx::intrusive_ptr<UserEntry> NewUser(const char* name, int32_t protocol_id);
  bool InsertUser(const lyx::string& hash, const lyx::intrusive_ptr<UserEntry>& entry);

  lyx::hash_map<uint64_t, SubInspectors, KeyHasher> table_;
  HostHistory history_;
  lyx::hash_map<lyx::string, lyx::intrusive_ptr<UserEntry>, TextHasher> users_;
  LearntEndpoints learnt_;
  lyx::intrusive_ptr<SkypeSettings> settings_;
  lyx::intrusive_ptr<ConfigHelper> config_;
  lyx::intrusive_ptr<SequenceCache> cache_;
};

}  // namespace skype
}  // namespace zorv
