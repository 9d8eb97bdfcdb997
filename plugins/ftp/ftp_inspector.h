// The ftp plug-in's thread instance: names FTP control connections on any
// TCP port (the server's 220 or 120 greeting, then a client command word),
// reads their commands, file names and replies as attributes, and learns
// the data connections that PORT, EPRT, 227 and 229 negotiate: announced to
// the engine and, as kFtpDataChannelsEvent, to every worker thread, whose
// handler adds a single-use TCP rule for 10 seconds.  Data connections read "FTP FTPDATA".
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "zorv/inspector_callback.h"
#include "zorv/sync_event.h"
#include "framework/trie.h"
#include "zorv/types.h"
#include "ftp_ids.h"

namespace zorv {

class FlowBuffer;
struct FlowString;

// The 52 command words (three-letter words with a trailing blank), compared
// without regard to case; ended by null.
extern const char* const kFtpCommandTable[];
// The four bytes at `from` are a word of the table.
bool IsFtpCommand(const FlowBuffer& b, uint64_t from);
// The member names of "ftp.command.": a non-empty suffix of bytes 33..126.
bool IsCommandAttributeName(const char* name);

// The argument of PORT and of reply 227 from `from`: six decimal numbers
// of at most three digits separated by commas, each 0..255.  False when
// any is missing or larger, or the port is 0.
bool ParseHostPort(const FlowBuffer& b, uint64_t from, IpAddr& address, uint16_t& port);
// The argument of EPRT at `from`: d family d address d port d, with d a
// byte in 33..126 and family 1 or 2.
bool ParseEprtArgument(const FlowBuffer& b, uint64_t from, IpAddr& address, uint16_t& port);
// The port of a 229 reply from the byte after "(": d d d port d.
bool ParseEpsvPort(const FlowBuffer& b, uint64_t from, uint16_t& port);
// A data endpoint read from the traffic may be learnt: not the unspecified,
// a multicast or the broadcast address, and not port 0.
bool IsLearnableDataEndpoint(const IpAddr& address, uint16_t port);
// The last buffered byte is not a line feed.
bool IsLineIncomplete(const FlowBuffer& b);
// Dispatches the text without its CR LF (continued 0), or, without them,
// whole (continued 1).
void DispatchLine(int32_t attribute, const FlowString& text);

class FtpInspector : public DeclaredPlugin<FtpInspector> {
 public:
  using CommandTrie = trie<int, char_traits_nocase, 1>;
  static constexpr SyncEventId kDataChannelEvent = kFtpDataChannelsEvent;
  static constexpr uint32_t kDataChannelSeconds = 10;
  static constexpr uint32_t kMaxLinesPerPacket = 64;
  // A PORT line waits this long for its end, EPRT, 227 and 229 lines
  // kLongLine bytes.
  static constexpr uint64_t kPortLine = 30;
  static constexpr uint64_t kLongLine = 255;
  static constexpr const char* kCommandFamily = "ftp.command.";
  static constexpr const char* kCommand = "ftp.command";
  static constexpr const char* kFilename = "ftp.filename";
  static constexpr const char* kReply = "ftp.reply";
  static constexpr uint16_t kPort = 21;

  static constexpr const char* kProtocols[] = {"FTPCTRL", "FTPDATA", "FTP"};
  enum : uint32_t { kControl, kData, kFtp };
  // The two port rules: 21, then any port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}, {kTransportTcp, 0}};

  FtpInspector() = default;
  ~FtpInspector() override = default;

  // The event's serialisation and the attributes.
  static bool OnInitPlugin();
  // The attributes, after the port rules.
  void OnBind();
  void OnUnbind();

  // The classifier of new TCP connections.
  InspectFn Inspect;
  // Each later packet of a classified, followed control connection.
  InspectFn InspectControl;
  // The learnt rules' callback: "FTP" current, "FTPDATA" behind it.
  InspectFn ClassifyDataChannel;
  // kDataChannelEvent on every worker thread: a rule for the announced
  // endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("FtpInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<FtpInspector> kEvents[] = {{kDataChannelEvent, EventCall<&FtpInspector::OnSyncEvent>}};

  int32_t FtpId() const { return protocol_id(kFtp); }
  int32_t ControlId() const { return protocol_id(kControl); }
  int32_t DataId() const { return protocol_id(kData); }

 private:
  uint32_t Fail(lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectGreeting(FlowBuffer& b);
  // Client commands: attributes, then PORT and EPRT.
  void ReadCommand(FlowBuffer& b, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Server replies: the attribute, then 227 and 229.
  void ReadReply(FlowBuffer& b, const Tuple& tuple);
  // The command attributes of each line in [from, to) (at most
  // kMaxLinesPerPacket): a packet carrying USER and PASS gives two values,
  // so the password never rides along with another command's line.
  void DispatchCommands(FlowBuffer& b, uint64_t from, uint64_t to);
  void DispatchCommand(FlowBuffer& b, uint64_t start, uint64_t end);
  void DispatchFilename(FlowBuffer& b, uint64_t start, uint64_t end);
  // The expected connection from `from` towards address:port.
  void Announce(const IpAddr& from, const IpAddr& address, uint16_t port, bool v6);
  void PostDataChannel(const IpAddr& address, uint16_t port);

  CommandTrie command_attrs_;
  int32_t command_attr_ = 0;
  int32_t filename_attr_ = 0;
  int32_t reply_attr_ = 0;
};

}  // namespace zorv
