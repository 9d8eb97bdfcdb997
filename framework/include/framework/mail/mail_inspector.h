// The mail attributes that the smtp, imap and pop3 plug-ins share: for a
// prefix p ("smtp", "imap", "pop3") the families p.command. and p.header.
// and the single values p.command, p.header, p.body, p.reply, p.part-name
// and p.part-data.  A main class derives from MailInspector, declares the
// names at InitPlugin and registers them on each worker thread.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "framework/trie.h"

namespace zorv {

class Conn;
class KeyValueHeader;

class MailInspector {
 public:
  using NameTrie = trie<int, char_traits_nocase, 1>;

  MailInspector() = default;
  MailInspector(const MailInspector&) = delete;
  MailInspector& operator=(const MailInspector&) = delete;

  // Process-wide, after the protocol name: declares the eight names; false
  // at the first that cannot be declared.
  static bool CreateAttributes(const char* prefix);
  // Member-name checks of the two families: a non-empty member of visible
  // ASCII bytes (a header member may not hold ':').
  static bool ValidCommandName(const char* name);
  static bool ValidHeaderName(const char* name);

  // Per thread: binds (or drops) the tries and the six handles.
  void RegisterAttributes(const char* prefix);
  void UnregisterAttributes(const char* prefix);

  // The connection wants metadata and somebody subscribes to a mail name.
  bool AttributesWanted(const Conn& conn) const;
  bool AnyMailAttribute() const;

  // Dispatches the value of every parsed field under the header members
  // subscribed for its name, and frees the entries (so a block parsed in
  // pieces dispatches each field once).  `keep_last` leaves the last entry
  // (a folded line may still extend it).
  void DispatchHeaderFields(KeyValueHeader& header, int32_t index, bool keep_last = false);
  // `shown` as the command; the arguments under the members named by the
  // word unless the command carries credentials (`members` false).
  void DispatchCommand(const FlowString& word, const FlowString& shown, const FlowString& arguments, bool members);
  // The value under every member of the header family named `name`.
  void DispatchHeaderMember(const char* name, const FlowString& value);
  void DispatchHeader(const FlowString& text, int32_t more) const;
  void DispatchBody(const FlowString& text, int32_t more) const;
  void DispatchReply(const FlowString& line) const;
  void DispatchPartName(int32_t index, const FlowString& name) const;
  void DispatchPartData(int32_t index, const FlowString& data, int32_t more) const;

  bool BodyWanted() const { return body_ > 0; }

 protected:
  ~MailInspector() = default;

 private:
  NameTrie command_names_;
  NameTrie header_names_;
  int32_t command_ = 0;
  int32_t header_ = 0;
  int32_t body_ = 0;
  int32_t reply_ = 0;
  int32_t part_name_ = 0;
  int32_t part_data_ = 0;
};

}  // namespace zorv
