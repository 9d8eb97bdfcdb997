// The per-connection parser of the text request/response protocols (HTTP,
// SIP, RTSP): cuts each direction into messages (start line, header block,
// body) as ranges of the connection's flow buffers, pairs requests with
// responses in order, dispatches the web attributes, offers every header to
// the protocol's key and value rule store and is the parent of the children
// those rules attach.  The protocol hooks are supplied by a derived class.
#pragma once

#include <cstdint>

#include "zorv/inspector_chain.h"
#include "zorv/key_value_header.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/list.h"
#include "zorv/parent_dpi.h"
#include "framework/trie.h"
#include "framework/web/start_line.h"

namespace zorv {

class Conn;
class FlowBuffer;

// Interface 19: what a child of a web parser reads of the current message.
// Operations 0 to 4 and GetHeaders answer only while a header block is
// being handed off.
class IWebParent {
 public:
  virtual bool GetMethod(FlowString& out) = 0;
  virtual bool GetUri(FlowString& out) = 0;
  virtual bool GetVersion(FlowString& out) = 0;
  virtual bool GetStatusCode(FlowString& out) = 0;
  // The value of the first header called `name` (whole name, any case).
  virtual bool GetHeader(const char* name, FlowString& out) = 0;
  // The body bytes of the piece delivered now; false while a header block
  // is current or when there is none.  `more`: the body goes on.
  virtual bool GetBody(lyx::intrusive_ptr<Conn> conn, FlowString& out, bool& more) = 0;
  // 0 when there is no current transaction for the direction.
  virtual uint32_t GetTransactionNumber(uint8_t direction) = 0;
  // Kind of the message in progress in the direction: 1 response, 0 request.
  virtual int32_t IsResponse(uint8_t direction) = 0;
  virtual bool GetHeaders(KeyValueHeader*& out) = 0;

 protected:
  ~IWebParent() = default;
};

// The eleven attributes of a protocol prefix p: p.request.header.NAME and
// p.response.header.NAME families, and the nine single names.
struct WebAttributes {
  using NameTrie = trie<int, char_traits_nocase, 1>;
  enum Single { kRequestHeader, kRequestBody, kRequestUri, kRequestMethod, kRequestVersion,
                kResponseHeader, kResponseBody, kResponseCode, kResponseVersion, kSingleCount };

  NameTrie request_names;
  NameTrie response_names;
  int32_t ids[kSingleCount] = {};

  // The family validator: a header part of at least one byte of '!'..'~'
  // other than ':'.
  static bool ValidateHeaderName(const char* name);
  // Per thread: registers (or drops) the eleven names of the prefix.
  void Register(const char* prefix);
  void Unregister(const char* prefix);
  bool Wanted(Conn& conn) const;
  bool AnyWanted() const;
  void DispatchMessage(bool is_request, const struct WebMessage& message) const;
  void DispatchBody(bool is_request, const FlowString& value, bool more) const;
};

// Process-wide, from the plug-in's initialisation: creates the eleven
// names of the prefix; the second form also registers the rule-store
// serialisers of the store's event.
bool CreateWebAttributes(const char* prefix);
bool CreateWebAttributes(const char* prefix, SyncEventId rules_event);

struct WebMessage {
  KeyValueHeader header{':'};
  StartLine line;

  bool IsRequest() const { return line.kind == StartLine::kRequest; }
  // Header entries cleared, header state 1, start line cleared.
  void Reset() {
    header.Reset();
    header.SetBuffer(nullptr);
    line.Clear();
  }
};

struct WebTransaction {
  WebMessage request;
  WebMessage response;
  InspectorCallback callbacks[2];
  int32_t events[2] = {0, 0};
  uint32_t status = 0;
  uint32_t number = 0;
  // The request's method, copied when its header block completed (the
  // request's bytes may be gone when the response arrives); NUL-terminated,
  // cut at 15 bytes.
  char method[16] = {};
};

class WebDpi : public Inspector, public ParentDpi, public IWebParent {
 public:
  using TransactionList = lyx::list<WebTransaction>;
  // Hook codes.
  enum Hook : uint32_t { kContinue = 0, kNoHeaderRules = 1, kStopHere = 2, kAbandon = 3 };
  // Bodies whose end could not be represented are refused.
  static constexpr uint64_t kMaxBodyLength = uint64_t{1} << 62;
  // Requests waiting for their responses, per direction: one more abandons
  // the connection (hostile pipelines cannot grow the lists without end).
  static constexpr uint64_t kMaxOpenTransactions = 32768;

  WebDpi(KeyValueRuleStore* rules, const WebMethodList* methods, const WebAttributes* attributes);
  ~WebDpi() override;

  // ---- State operations (arguments and result of Inspect) ----
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t ParseHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t ParseFixedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t ParseChunkedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t ParseBodyToClose(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A start line parsed by the protocol's main inspector.
  uint32_t OnStartLine(const StartLine& line, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                       lyx::intrusive_ptr<Conn>& conn);

  // ---- Hooks ----
  virtual uint32_t OnHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                             WebMessage& message);
  virtual uint32_t OnTransactionComplete(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn);
  virtual uint32_t CheckEnd(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  virtual bool AllowsPipelining() const { return false; }
  virtual const char* GetName() const = 0;
  virtual bool HasBody(lyx::intrusive_ptr<Conn>& conn, WebMessage& message) = 0;
  virtual uint16_t GetMemTag() const = 0;
  // The first "Content-Length" header as a decimal number (0 is a length).
  virtual bool GetContentLength(lyx::intrusive_ptr<Conn>& conn, const WebMessage& message, uint64_t* length);
  virtual bool IsFinalStatus(uint32_t status) const { return status >= 200; }

  // ---- ParentDpi / IAdapt, as the children see it ----
  void* GetInterface(uint32_t id) override;
  uint32_t DispatchCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  bool HasCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint32_t& result) override;
  void AddCallback(lyx::intrusive_ptr<Conn>& conn, uint32_t direction, InspectorCallback callback,
                   uint32_t event) override;

  // ---- IWebParent ----
  bool GetMethod(FlowString& out) override;
  bool GetUri(FlowString& out) override;
  bool GetVersion(FlowString& out) override;
  bool GetStatusCode(FlowString& out) override;
  bool GetHeader(const char* name, FlowString& out) override;
  bool GetBody(lyx::intrusive_ptr<Conn> conn, FlowString& out, bool& more) override;
  uint32_t GetTransactionNumber(uint8_t direction) override;
  int32_t IsResponse(uint8_t direction) override;
  bool GetHeaders(KeyValueHeader*& out) override;

  // ---- Helpers ----
  // The transaction of the message in progress in the connection's
  // direction; null when its list is empty.
  WebTransaction* CurrentTransaction(Conn& conn);
  WebMessage* CurrentHeader(Conn& conn);
  bool HasChildren(Conn& conn);
  bool ValidateTransaction(Conn& conn);
  uint32_t Abandon(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  bool CheckHookResult(uint32_t code, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  uint32_t Handoff(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnMessageComplete(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  void SetupHeaderRules(FlowBuffer& buffer, KeyValueHeader& header, InspectorChain& chain);

  uint32_t state_word() const { return state_word_; }
  void set_state_word(uint32_t w) { state_word_ = w; }
  uint32_t transaction_counter() const { return transaction_counter_; }
  TransactionList& transactions(uint32_t direction) { return transactions_[direction & 1]; }
  int32_t message_kind(uint32_t direction) const { return message_kind_[direction & 1]; }
  const InspectorCallback& pending_callback() const { return pending_; }
  InspectorChain& child_chain() { return chain_; }
  const WebAttributes* attributes() const { return attributes_; }
  const ChunkHeader& chunk(uint32_t direction) const { return chunk_[direction & 1]; }
  uint64_t body_end(uint32_t direction) const { return body_end_[direction & 1]; }

 protected:
  // Stops the delivery of the other direction to this parser.
  static void StopOther(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);

 private:
  enum State { kStartLine, kHeaders, kFixedBody, kChunkedBody, kBodyToClose };
  // One step of the state machine: either the next state to run at once,
  // or a word to return.
  struct Step {
    bool run;
    State next;
    uint32_t word;
  };
  static Step Next(State s) { return {true, s, 0}; }
  static Step Return(uint32_t w) { return {false, kStartLine, w}; }

  // Runs states until one waits or ends: messages follow each other in a
  // loop, never by recursion.
  uint32_t Run(State state, ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  Step StepStartLine(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  Step StepHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  Step StepFixedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  Step StepChunkedBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  Step StepBodyToClose(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  Step AcceptLine(const StartLine& line, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  Step AfterMessage(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Registers the state with the parent for the connection's direction and
  // answers the state word.
  Step Wait(State state, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  // The body attribute of the piece delivered now; `mode` is the body state.
  void DispatchBodyPiece(lyx::intrusive_ptr<Conn>& conn, int mode, bool* last_sent);

  WebTransaction* TransactionFor(uint32_t direction);
  // Every change of a transaction's stored event goes through here, so
  // that the count of stored events stays right.
  void SetEvent(WebTransaction& t, uint32_t direction, int32_t event);
  void DropTransaction(TransactionList& list, TransactionList::iterator it);
  void DropTransactions(TransactionList& list);
  WebMessage* MessageFor(uint32_t direction);

  InspectorChain chain_;
  TransactionList transactions_[2];
  InspectorCallback pending_;
  int32_t message_kind_[2] = {0, 0};
  WebMessage* current_header_ = nullptr;
  const WebAttributes* attributes_;
  uint32_t state_word_ = kKeep;
  uint32_t transaction_counter_ = 0;
  KeyValueRuleStore* rules_;
  ChunkHeader chunk_[2];
  uint64_t body_end_[2] = {0, 0};
  const WebMethodList* methods_;
  uint64_t open_[2] = {0, 0};    // transactions in each list
  uint64_t stored_events_ = 0;   // events stored in open transactions
};

}  // namespace zorv
