// The mail attribute names and their dispatch.
#include "framework/mail/mail_inspector.h"

#include "framework/attribute_family.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/key_value_header.h"
#include "zorv/lyx/string.h"
#include "zorv/murb_c.h"

namespace zorv {

namespace {

// The suffixes of the eight names, families first, in declaration order.
constexpr const char* kCommandFamily = ".command.";
constexpr const char* kHeaderFamily = ".header.";
constexpr const char* kSingleSuffixes[] = {".command", ".header", ".body", ".reply", ".part-name", ".part-data"};

lyx::string Name(const char* prefix, const char* suffix) {
  lyx::string name(prefix);
  name.append(suffix);
  return name;
}

// The member after `marker` is not empty and holds only visible ASCII
// bytes; `refused` is one more byte it may not hold (0 for none).
bool ValidMember(const char* name, const char* marker, char refused) {
  if (!name) return false;
  const char* at = murb_strstr(name, marker);
  if (!at) return false;
  const char* member = at + murb_strlen(marker);
  if (!*member) return false;
  for (const char* c = member; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u < 0x21 || u > 0x7E || (refused && *c == refused)) return false;
  }
  return true;
}

// The node of the trie reached by the window's bytes, or null.
const MailInspector::NameTrie::node* FindMember(const MailInspector::NameTrie& names, const FlowString& word) {
  if (names.empty() || word.length == 0) return nullptr;
  const MailInspector::NameTrie::node* at = &names.root();
  for (uint64_t i = 0; i < word.length && at; ++i) at = MailInspector::NameTrie::child(at, word.At(i));
  return at;
}

// Hands a member nobody named to the family taken whole ("all", a prefix):
// command words in upper case ("smtp.command.MAIL"), header field names in
// lower case ("imap.header.subject"), as the members are named.
void DispatchUnnamed(int32_t family, const FlowString& word, bool upper, const FlowString& value, int32_t context) {
  char member[64];
  if (family == 0 || word.length == 0 || word.length > sizeof member || !word.Copy(member, 0, word.length)) return;
  for (uint64_t i = 0; i < word.length; ++i) {
    const char c = member[i];
    if (upper && c >= 'a' && c <= 'z') member[i] = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') member[i] = static_cast<char>(c - 'A' + 'a');
  }
  AttributeMgr::DispatchMember(family, member, word.length, value, 0, context);
}

}  // namespace

bool MailInspector::CreateAttributes(const char* prefix) {
  if (!AttributeMgr::Create(Name(prefix, kCommandFamily).c_str(), &ValidCommandName)) return false;
  if (!AttributeMgr::Create(Name(prefix, kHeaderFamily).c_str(), &ValidHeaderName)) return false;
  for (const char* suffix : kSingleSuffixes)
    if (!AttributeMgr::Create(Name(prefix, suffix).c_str())) return false;
  return true;
}

bool MailInspector::ValidCommandName(const char* name) { return ValidMember(name, kCommandFamily, 0); }
bool MailInspector::ValidHeaderName(const char* name) { return ValidMember(name, kHeaderFamily, ':'); }

void MailInspector::RegisterAttributes(const char* prefix) {
  AttributeMgr::Register(Name(prefix, kCommandFamily).c_str(), &command_names_);
  AttributeMgr::Register(Name(prefix, kHeaderFamily).c_str(), &header_names_);
  int32_t* handles[] = {&command_, &header_, &body_, &reply_, &part_name_, &part_data_};
  for (uint32_t i = 0; i < 6; ++i) AttributeMgr::Register(Name(prefix, kSingleSuffixes[i]).c_str(), handles[i]);
}

void MailInspector::UnregisterAttributes(const char* prefix) {
  AttributeMgr::Unregister(Name(prefix, kCommandFamily).c_str());
  AttributeMgr::Unregister(Name(prefix, kHeaderFamily).c_str());
  for (const char* suffix : kSingleSuffixes) AttributeMgr::Unregister(Name(prefix, suffix).c_str());
  command_ = header_ = body_ = reply_ = part_name_ = part_data_ = 0;
}

bool MailInspector::AnyMailAttribute() const {
  return command_ > 0 || header_ > 0 || body_ > 0 || reply_ > 0 || part_name_ > 0 || part_data_ > 0 ||
         !command_names_.empty() || !header_names_.empty();
}

bool MailInspector::AttributesWanted(const Conn& conn) const {
  return (conn.flags & ConnFlags::Metadata) && AnyMailAttribute();
}

void MailInspector::DispatchHeaderFields(KeyValueHeader& header, int32_t index, bool keep_last) {
  const KeyValueHeader::EntryList& entries = header.Entries();
  while (!entries.empty()) {
    auto first = entries.begin();
    if (keep_last && first.node()->next == entries.end().node()) break;
    const FlowString name = header.Name(*first);
    const NameTrie::node* at = FindMember(header_names_, name);
    const FlowString value = header.Value(*first);
    if (at && !at->values().empty()) {
      for (int id : at->values()) AttributeMgr::Dispatch(id, value, 0, index);
    } else if (!header_names_.empty()) {
      DispatchUnnamed(EveryMemberId(header_names_), name, false, value, index);
    }
    header.EraseFirstEntry();
  }
}

void MailInspector::DispatchCommand(const FlowString& word, const FlowString& shown, const FlowString& arguments,
                                    bool members) {
  AttributeMgr::Dispatch(command_, shown, 0, 0);
  if (!members || command_names_.empty()) return;
  const NameTrie::node* at = FindMember(command_names_, word);
  if (at && !at->values().empty()) {
    for (int id : at->values()) AttributeMgr::Dispatch(id, arguments, 0, 0);
  } else {
    DispatchUnnamed(EveryMemberId(command_names_), word, true, arguments, 0);
  }
}

void MailInspector::DispatchHeaderMember(const char* name, const FlowString& value) {
  if (header_names_.empty() || !name) return;
  const NameTrie::node* at = &header_names_.root();
  for (const char* c = name; *c && at; ++c) at = NameTrie::child(at, static_cast<unsigned char>(*c));
  if (at && !at->values().empty()) {
    for (int id : at->values()) AttributeMgr::Dispatch(id, value, 0, 0);
  } else if (const int32_t every = EveryMemberId(header_names_)) {
    AttributeMgr::DispatchMember(every, name, murb_strlen(name), value, 0, 0);
  }
}

void MailInspector::DispatchHeader(const FlowString& text, int32_t more) const {
  AttributeMgr::Dispatch(header_, text, more, 0);
}
void MailInspector::DispatchBody(const FlowString& text, int32_t more) const {
  AttributeMgr::Dispatch(body_, text, more, 0);
}
void MailInspector::DispatchReply(const FlowString& line) const { AttributeMgr::Dispatch(reply_, line, 0, 0); }
void MailInspector::DispatchPartName(int32_t index, const FlowString& name) const {
  if (name.length) AttributeMgr::Dispatch(part_name_, name, 0, index);
}
void MailInspector::DispatchPartData(int32_t index, const FlowString& data, int32_t more) const {
  AttributeMgr::Dispatch(part_data_, data, more, index);
}

}  // namespace zorv
