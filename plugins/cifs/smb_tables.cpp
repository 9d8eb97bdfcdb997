#include "smb_tables.h"

#include "value_dispatch.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace cifs {

namespace {

struct CommandName {
  uint8_t code;
  const char* name;
};

constexpr CommandName kSmb1Commands[] = {
    {0x00, "create_directory"},     {0x01, "delete_directory"},
    {0x02, "open"},                 {0x03, "create"},
    {0x04, "close"},                {0x05, "flush"},
    {0x06, "delete"},               {0x07, "rename"},
    {0x08, "query_information"},    {0x09, "set_information"},
    {0x0A, "read"},                 {0x0B, "write"},
    {0x0C, "lock_byte_range"},      {0x0D, "unlock_byte_range"},
    {0x0E, "create_temporary"},     {0x0F, "create_new"},
    {0x10, "check_directory"},      {0x11, "process_exit"},
    {0x12, "seek"},                 {0x13, "lock_and_read"},
    {0x14, "write_and_unlock"},     {0x1A, "read_raw"},
    {0x1B, "read_mpx"},             {0x1C, "read_mpx_secondary"},
    {0x1D, "write_raw"},            {0x1E, "write_mpx"},
    {0x1F, "write_mpx_secondary"},  {0x20, "write_complete"},
    {0x21, "query_server"},         {0x22, "set_information2"},
    {0x23, "query_information2"},   {0x24, "locking_andx"},
    {0x25, "transaction"},          {0x26, "transaction_secondary"},
    {0x27, "ioctl"},                {0x28, "ioctl_secondary"},
    {0x29, "copy"},                 {0x2A, "move"},
    {0x2B, "echo"},                 {0x2C, "write_and_close"},
    {0x2D, "open_andx"},            {0x2E, "read_andx"},
    {0x2F, "write_andx"},           {0x30, "new_file_size"},
    {0x31, "close_and_tree_disc"},  {0x32, "transaction2"},
    {0x33, "transaction2_secondary"}, {0x34, "find_close2"},
    {0x35, "find_notify_close"},    {0x70, "tree_connect"},
    {0x71, "tree_disconnect"},      {0x72, "negotiate"},
    {0x73, "session_setup_andx"},   {0x74, "logoff_andx"},
    {0x75, "tree_connect_andx"},    {0x7E, "security_package_andx"},
    {0x80, "query_information_disk"}, {0x81, "search"},
    {0x82, "find"},                 {0x83, "find_unique"},
    {0x84, "find_close"},           {0xA0, "nt_transact"},
    {0xA1, "nt_transact_secondary"}, {0xA2, "nt_create_andx"},
    {0xA4, "nt_cancel"},            {0xA5, "nt_rename"},
    {0xC0, "open_print_file"},      {0xC1, "write_print_file"},
    {0xC2, "close_print_file"},     {0xC3, "get_print_queue"},
    {0xD8, "read_bulk"},            {0xD9, "write_bulk"},
    {0xDA, "write_bulk_data"},      {0xFE, "invalid"},
    {0xFF, "no_andx_command"},
};
static_assert(sizeof(kSmb1Commands) / sizeof(kSmb1Commands[0]) == 75, "75 named SMB1 commands");

constexpr const char* kSmb2Commands[] = {
    "negotiate", "session_setup", "logoff", "tree_connect", "tree_disconnect", "create", "close",
    "flush",     "read",          "write",  "lock",         "ioctl",           "cancel", "echo",
    "query_directory", "change_notify", "query_info", "set_info", "oplock_break",
};
static_assert(sizeof(kSmb2Commands) / sizeof(kSmb2Commands[0]) == 19, "SMB2 commands 0x00 to 0x12");

// ---- Value handlers ----

template <uint64_t SmbMsg::*Begin, uint64_t SmbMsg::*End>
void Range(const SmbMsg& m, int32_t attribute) {
  DispatchRange(attribute, m.buffer, m.cursor, m.*Begin, m.*End);
}

// A variable field: absent (value_begin 0) when the command lacks it or
// its offset lies outside the message.
template <uint64_t SmbMsg::*End>
void Value(const SmbMsg& m, int32_t attribute) {
  if (m.value_begin == 0) return;
  DispatchRange(attribute, m.buffer, m.cursor, m.value_begin, m.*End);
}

// The share password: the PasswordLength bytes that open the data block.
void Password(const SmbMsg& m, int32_t attribute) {
  if (m.value_begin == 0) return;
  DispatchRange(attribute, m.buffer, m.cursor, m.data_begin, m.value_begin);
}

template <uint64_t SmbMsg::*Base, uint64_t First, uint64_t Last, uint64_t SmbMsg::*Limit>
void Window(const SmbMsg& m, int32_t attribute) {
  const uint64_t limit = m.*Limit < m.end ? m.*Limit : m.end;
  DispatchWindow(attribute, m.buffer, m.cursor, m.*Base, First, Last, limit);
}

// The tree path of an SMB1 TREE_CONNECT_ANDX request: from value_begin to
// its terminator (included when buffered), published once.
void Path(const SmbMsg& m, int32_t attribute) {
  if (attribute == 0 || !m.buffer || m.value_begin == 0) return;
  const FlowBuffer& b = *m.buffer;
  const uint64_t s = m.value_begin;
  const uint64_t limit = b.End() < m.data_end ? b.End() : m.data_end;
  if (s < m.cursor || s >= limit) return;
  uint64_t n = 0;
  if (m.unicode) {
    while (s + n + 2 <= limit && b.GetUInt16LE(s + n) != 0) n += 2;
    if (s + n + 2 <= limit) n += 2;  // the 0x0000 terminator
  } else {
    while (s + n < limit && b.At(s + n) != 0) ++n;
    if (s + n < limit) ++n;
  }
  if (n != 0) DispatchRange(attribute, m.buffer, m.cursor, s, s + n);
}

using M = SmbMsg;
constexpr uint8_t kReq = 0;
constexpr uint8_t kResp = 1;

}  // namespace

const SmbFieldRow kSmbFields[kSmbFieldCount] = {
    {1, kReq, 0x00, 0xFF, nullptr, &Range<&M::begin, &M::end>},
    {1, kResp, 0x00, 0xFF, nullptr, &Range<&M::begin, &M::end>},
    {1, kReq, 0x00, 0xFF, "header", &Range<&M::header_begin, &M::header_end>},
    {1, kResp, 0x00, 0xFF, "header", &Range<&M::header_begin, &M::header_end>},
    {1, kReq, 0x00, 0xFF, "parameter_block", &Range<&M::params_begin, &M::params_end>},
    {1, kResp, 0x00, 0xFF, "parameter_block", &Range<&M::params_begin, &M::params_end>},
    {1, kReq, 0x00, 0xFF, "data_block", &Range<&M::data_begin, &M::data_end>},
    {1, kResp, 0x00, 0xFF, "data_block", &Range<&M::data_begin, &M::data_end>},
    {1, kReq, 0xA2, 0xA2, "filename", &Value<&M::data_end>},
    {1, kResp, 0xA2, 0xA2, "fid", &Window<&M::params_begin, 5, 7, &M::params_end>},
    {1, kResp, 0xA2, 0xA2, "allocation_size", &Window<&M::params_begin, 47, 55, &M::params_end>},
    {1, kReq, 0x2E, 0x2E, "fid", &Window<&M::params_begin, 4, 6, &M::params_end>},
    {1, kReq, 0x2E, 0x2E, "offset", &Window<&M::params_begin, 6, 10, &M::params_end>},
    {1, kReq, 0x2E, 0x2E, "offset_high", &Window<&M::params_begin, 20, 24, &M::params_end>},
    {1, kResp, 0x2E, 0x2E, "file_data", &Value<&M::data_end>},
    {1, kReq, 0x2F, 0x2F, "fid", &Window<&M::params_begin, 4, 6, &M::params_end>},
    {1, kReq, 0x2F, 0x2F, "offset", &Window<&M::params_begin, 6, 10, &M::params_end>},
    {1, kReq, 0x2F, 0x2F, "offset_high", &Window<&M::params_begin, 24, 28, &M::params_end>},
    {1, kReq, 0x2F, 0x2F, "file_data", &Value<&M::data_end>},
    {1, kResp, 0x75, 0x75, "tid", &Window<&M::header_begin, 24, 26, &M::header_end>},
    {1, kReq, 0x75, 0x75, "password", &Password},
    {1, kReq, 0x75, 0x75, "path", &Path},
    {2, kReq, 0x00, 0x12, nullptr, &Range<&M::begin, &M::end>},
    {2, kResp, 0x00, 0x12, nullptr, &Range<&M::begin, &M::end>},
    {2, kReq, 0x00, 0x12, "header", &Range<&M::header_begin, &M::header_end>},
    {2, kResp, 0x00, 0x12, "header", &Range<&M::header_begin, &M::header_end>},
    {2, kReq, 0x00, 0x12, "data_block", &Range<&M::data_begin, &M::data_end>},
    {2, kResp, 0x00, 0x12, "data_block", &Range<&M::data_begin, &M::data_end>},
    {2, kReq, 0x05, 0x05, "filename", &Value<&M::value_end>},
    {2, kResp, 0x05, 0x05, "allocation_size", &Window<&M::data_begin, 40, 48, &M::data_end>},
    {2, kResp, 0x05, 0x05, "file_id", &Window<&M::data_begin, 64, 80, &M::data_end>},
    {2, kReq, 0x03, 0x03, "path", &Value<&M::value_end>},
    {2, kResp, 0x03, 0x03, "tree_id", &Window<&M::header_begin, 36, 40, &M::header_end>},
    {2, kReq, 0x08, 0x08, "length", &Window<&M::data_begin, 4, 8, &M::data_end>},
    {2, kReq, 0x08, 0x08, "offset", &Window<&M::data_begin, 8, 16, &M::data_end>},
    {2, kReq, 0x08, 0x08, "file_id", &Window<&M::data_begin, 16, 32, &M::data_end>},
    {2, kResp, 0x08, 0x08, "data_length", &Window<&M::data_begin, 4, 8, &M::data_end>},
    {2, kResp, 0x08, 0x08, "file_data", &Value<&M::data_end>},
    {2, kReq, 0x09, 0x09, "length", &Window<&M::data_begin, 4, 8, &M::data_end>},
    {2, kReq, 0x09, 0x09, "offset", &Window<&M::data_begin, 8, 16, &M::data_end>},
    {2, kReq, 0x09, 0x09, "file_id", &Window<&M::data_begin, 16, 32, &M::data_end>},
    {2, kReq, 0x09, 0x09, "file_data", &Value<&M::data_end>},
};

const char* SmbCommandName(uint8_t version, uint32_t code) {
  if (version == 2) return code < sizeof(kSmb2Commands) / sizeof(kSmb2Commands[0]) ? kSmb2Commands[code] : nullptr;
  for (const CommandName& c : kSmb1Commands)
    if (c.code == code) return c.name;
  return nullptr;
}

lyx::string BuildSmbAttributeName(const SmbFieldRow& row, const char* command) {
  lyx::string name("smb.");
  name.append(row.version == 1 ? "v1" : "v2");
  name.append(row.direction == 0 ? ".request." : ".response.");
  name.append(command);
  if (row.field) {
    name.append(".");
    name.append(row.field);
  }
  return name;
}

}  // namespace cifs
}  // namespace zorv
