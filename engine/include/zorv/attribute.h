// Attributes: named values (header fields, URIs, packet headers) that the
// plug-ins hand to the engine for whoever subscribed to them.
//
// Names are declared once per process with Create, from InitPlugin; a name
// ending in "." is a family whose members are the family name followed by a
// member ("http.request.header." + "User-Agent").  Each worker thread's
// instances then register what they dispatch, and the engine keeps the
// registrations up to date as consumers subscribe and leave:
//
//   int32_t id;  Register("tcp.data", &id)      id > 0 while subscribed, else 0
//   Register("gtp.imsi", &OnChange, context)    told (name, old id, new id, context)
//   Register("http.request.header.", &trie)     trie: member -> id of every subscribed member
//                                               (and kEveryMember -> the family's id while
//                                               "all" or a prefix takes the whole family)
//
// and dispatch values with Dispatch(id, bytes, length, more, context);
// id 0 reaches nobody.  Everything but Create acts on the calling thread
// only; a thread instance unregisters its names in ExitThread.
#pragma once

#include <cstdint>

#include "zorv/api.h"

namespace zorv {

struct FlowString;

// Checks a full attribute name before a consumer may subscribe to it (the
// families' member-name check).
using AttributeValidator = bool (*)(const char* name);
// Told that the id of `name` changed from old_id to new_id (0: nobody
// listens any more).
using AttributeNotify = void (*)(const char* name, int32_t old_id, int32_t new_id, void* context);
// Adds or takes out one member -> id entry of a registered family trie;
// false when it could not.
using AttributeTrieEdit = bool (*)(void* trie, const char* member, int32_t id);

class MURB_API AttributeMgr {
 public:
  // The calling thread's manager; every operation is also reachable
  // through it (AttributeMgr::Instance()->Register(...)).
  static AttributeMgr* Instance();

  // Process-wide.  Declaring a name again keeps the first declaration and
  // succeeds when both agree on being a family.  False for an empty name
  // or "all".
  static bool Create(const char* name, AttributeValidator validator = nullptr);

  // Per thread.  False (and *id = 0) for a name nobody created, or a family.
  static bool Register(const char* name, int32_t* id);
  // Per thread: calls `notify` at once when the name is already subscribed
  // (0 -> id), then on every change.  False for unknown names or families.
  static bool Register(const char* name, AttributeNotify notify, void* context);
  // Per thread, for a family: fills `names` (a trie<int, ...>) with the
  // member part of every subscribed member and its id, and keeps it up to
  // date.  The trie must outlive the registration.
  template <typename Trie>
  static bool Register(const char* family, Trie* names) {
    return RegisterFamily(family, names, &TrieInsert<Trie>, &TrieRemove<Trie>);
  }
  // Drops every registration of the name on the calling thread; entries the
  // engine put into a registered trie are taken out.  False when there was
  // none.
  static bool Unregister(const char* name);

  // Hands the value to the calling thread's consumer together with the
  // current connection.  `more`: the value continues in a later dispatch;
  // `context`: the dispatcher's stream or transaction number.  Ids that are
  // 0 or not subscribed on this thread are ignored.
  static void Dispatch(int32_t id, const void* value, uint64_t length, int32_t more, int32_t context);
  // The same for a window of a flow buffer: its bytes as one range (copied
  // when they span segments).  A window not wholly buffered dispatches
  // nothing.
  static void Dispatch(int32_t id, const FlowString& value, int32_t more, int32_t context);

  // A family taken whole by a subscription ("all", or a prefix ending in "."
  // that the family name begins with) holds one more trie entry: this
  // member, with the family's id.  A member met in traffic that the trie
  // does not hold by name is handed over through it: the value reaches the
  // consumer as family + member when the family's member check takes that
  // name (so give the member in the form a consumer would name it).
  static constexpr const char* kEveryMember = "*";
  static void DispatchMember(int32_t family_id, const char* member, uint64_t member_length, const void* value,
                             uint64_t length, int32_t more, int32_t context);
  static void DispatchMember(int32_t family_id, const char* member, uint64_t member_length, const FlowString& value,
                             int32_t more, int32_t context);

  static bool RegisterFamily(const char* family, void* trie, AttributeTrieEdit insert, AttributeTrieEdit remove);

 private:
  template <typename Trie>
  static bool TrieInsert(void* trie, const char* member, int32_t id) {
    return static_cast<Trie*>(trie)->insert(member, id);
  }
  template <typename Trie>
  static bool TrieRemove(void* trie, const char* member, int32_t id) {
    return static_cast<Trie*>(trie)->remove(member, id);
  }
};

}  // namespace zorv
