#include "mysql_inspector.h"

#include "mysql_dpi.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"

namespace zorv {

namespace mysql {

const char* const kAttributeNames[kAttributeCount] = {
    "mysql.handshake.server_version",
    "mysql.handshake.capability_flags",
    "mysql.handshake.auth_plugin",
    "mysql.handshake.auth_data",
    "mysql.handshake_response.capability_flags",
    "mysql.handshake_response.username",
    "mysql.handshake_response.database",
    "mysql.handshake_response.auth_plugin",
    "mysql.handshake_response.auth_data",
    "mysql.handshake_response.connect_attr.",
    "mysql.auth_switch_request.auth_plugin",
    "mysql.auth_switch_request.auth_data",
    "mysql.auth_switch_response.auth_data",
    "mysql.auth_more_data.auth_data",
    "mysql.ok.message",
    "mysql.err.message",
    "mysql.init_db.schema",
    "mysql.query.text",
    "mysql.create_db.schema",
    "mysql.drop_db.schema",
    "mysql.change_user.username",
    "mysql.change_user.schema",
    "mysql.change_user.auth_plugin",
    "mysql.change_user.auth_data",
    "mysql.change_user.connect_attr.",
    "mysql.stmt_prepare.query",
};

bool IsConnectAttrName(const char* name) {
  if (!name) return false;
  const uint64_t length = murb_strlen(name);
  if (length < 7) return false;
  // "mysql.handshake_response.connect_attr." or "mysql.change_user.connect_attr."
  const uint64_t prefix = name[6] == 'h' ? 38 : 31;
  if (length <= prefix) return false;
  for (uint64_t i = prefix; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace mysql

namespace {

constexpr uint64_t kHeader = 4;
constexpr uint8_t kOldGreeting = 9;
constexpr uint8_t kGreeting = 10;
constexpr uint8_t kErrPacket = 0xFF;

bool IsFamily(uint32_t index) { return index == mysql::kConnectAttrFamily || index == mysql::kChangeUserAttrFamily; }

struct TrieDispatch {
  const FlowString* value;
};

void DispatchMember(const char*, uint64_t, uint64_t, uint64_t, void* context, int id) {
  AttributeMgr::Dispatch(id, *static_cast<const TrieDispatch*>(context)->value, 0, 0);
}

}  // namespace

bool MysqlInspector::OnInitPlugin() {
  for (uint32_t i = 0; i < mysql::kAttributeCount; ++i)
    if (!AttributeMgr::Create(mysql::kAttributeNames[i], IsFamily(i) ? &mysql::IsConnectAttrName : nullptr))
      return false;
  return true;
}

void MysqlInspector::OnBind() {
  for (uint32_t i = 0; i < mysql::kAttributeCount; ++i) {
    if (i == mysql::kConnectAttrFamily)
      AttributeMgr::Register(mysql::kAttributeNames[i], &login_attrs_);
    else if (i == mysql::kChangeUserAttrFamily)
      AttributeMgr::Register(mysql::kAttributeNames[i], &change_user_attrs_);
    else
      handles_.Register(i);
  }
}

void MysqlInspector::OnUnbind() { handles_.UnregisterAll(); }

bool MysqlInspector::AttributesWanted(const Conn& conn) const {
  if (!(conn.flags & ConnFlags::Metadata)) return false;
  return handles_.subscribed() > 0 || !login_attrs_.empty() || !change_user_attrs_.empty();
}

void MysqlInspector::DispatchAttribute(uint32_t index, const FlowString& value, int32_t more) const {
  if (handles_[index] == 0) return;
  AttributeMgr::Dispatch(handles_[index], value, more, 0);
}

void MysqlInspector::DispatchConnectAttr(uint32_t family, const FlowString& key, const FlowString& value) const {
  const NameTrie& names = family == mysql::kChangeUserAttrFamily ? change_user_attrs_ : login_attrs_;
  if (names.empty() || key.length == 0 || key.length > 255) return;
  char text[256];
  if (!key.Copy(text, 0, key.length)) return;
  TrieDispatch context{&value};
  names.lookup(text, key.length, &DispatchMember, &context);
}

uint32_t MysqlInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

uint32_t MysqlInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if ((conn->GetDirection() & 1) != 1) return Refuse(conn);
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  if (start >= b.End()) return Refuse(conn);
  const uint64_t buffered = b.End() - start;
  if (buffered <= kHeader) return Refuse(conn);
  const uint64_t length = b.At(start) | (uint64_t{b.At(start + 1)} << 8) | (uint64_t{b.At(start + 2)} << 16);
  if (length + kHeader != buffered || b.At(start + 3) != 0) return Refuse(conn);

  const uint8_t kind = b.At(start + 4);
  if (kind != kOldGreeting && kind != kGreeting && kind != kErrPacket) return Refuse(conn);
  conn->app_stack.Push(protocol_id(), true);
  const bool wanted = AttributesWanted(*conn);
  if (kind == kOldGreeting) {
    if (wanted) {
      const uint64_t nul = b.Find(start + 5, static_cast<uint8_t>(0));
      if (nul < b.End()) DispatchAttribute(mysql::kServerVersion, FlowString(&b, start + 5, nul - start - 5), 0);
    }
    return kDone;
  }
  if (kind == kErrPacket) {
    if (wanted) {
      // The 0xFF and the error code, then a '#' and the SQL state when sent.
      uint64_t text = start + 7;
      if (text < b.End() && b.At(text) == '#') text = start + 13;
      if (text < b.End()) DispatchAttribute(mysql::kErrMessage, FlowString(&b, text, b.End() - text), 0);
    }
    return kDone;
  }
  if (!wanted) return kDone;
  MysqlDpi* fresh = new (kLocalPool) MysqlDpi(this);
  if (!fresh) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  lyx::intrusive_ptr<MysqlDpi> dpi(fresh);
  if (parent) parent->RegisterCallback(conn, 0, static_cast<Inspector*>(fresh), Inspector::Data);
  b.read_position = start;
  return dpi->Inspect(parent, packet, tuple, conn);
}

}  // namespace zorv
