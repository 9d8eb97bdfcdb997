// The stanza parser of a recognised stream: each delivery of a direction
// looks only at the element that starts at the first buffered byte, and
// keeps the bytes only while that element is incomplete.
#include "xmpp_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::xmpp {

namespace {

constexpr Literal kMessageOpen = Lit("<message");
constexpr Literal kPresenceOpen = Lit("<presence");
constexpr Literal kIqOpen = Lit("<iq");
constexpr Literal kJingleOpen = Lit("<jingle");
constexpr Literal kStartTlsOpen = Lit("<starttls");
constexpr Literal kProceedOpen = Lit("<proceed");
constexpr Literal kXmlDeclaration = Lit("<?xml");
constexpr Literal kStreamOpen = Lit("<stream:stream");

// The start tag's '>' from `from`; whether it closes an empty element.
bool FindTagEnd(const FlowBuffer& b, uint64_t from, uint64_t& gt) { return FindByte(b, from, b.End(), '>', gt); }
bool IsEmptyElement(const FlowBuffer& b, uint64_t gt) { return b.At(gt - 1) == '/'; }

const XmppInspector::StanzaForm kMessageStanza = {
    kMessageOpen, Lit("</message"), kMessage, kMessageBody, {{Lit("<body"), Lit("</body"), kMessageBody}}, 1};
const XmppInspector::StanzaForm kPresenceStanza = {kPresenceOpen,
                                                   Lit("</presence"),
                                                   kPresence,
                                                   kPresenceStatus,
                                                   {{Lit("<show"), Lit("</show"), kPresenceShow},
                                                    {Lit("<status"), Lit("</status"), kPresenceStatus}},
                                                   2};

}  // namespace

uint32_t XmppInspector::InspectStanza(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  FlowBuffer& b = conn->buffers[d];
  const uint64_t begin = b.Begin();
  const bool keep = begin <= kStanzaWindow && conn->app_stack.Current() == protocol_id();
  const uint32_t word = (keep ? kKeep : 0u) | (AttributesWanted(conn) ? kKeepAttributes : 0u);
  if (word == 0) return kDone;
  if (b.End() - begin < kMinStanza) return WaitForMore(parent, conn, b, word);

  Step step = kParsed;
  if (StartsWith(b, begin, kMessageOpen)) {
    step = ParseStanza(kMessageStanza, b, begin);
  } else if (StartsWith(b, begin, kPresenceOpen)) {
    step = ParseStanza(kPresenceStanza, b, begin);
  } else if (StartsWith(b, begin, kIqOpen)) {
    step = ParseIq(b, begin);
  } else if (StartsWith(b, begin, kJingleOpen)) {
    step = ParseJingle(b, begin);
  } else if (StartsWith(b, begin, kStartTlsOpen)) {
    step = ParseStartTls(b, begin);
  } else if (StartsWith(b, begin, kProceedOpen)) {
    uint64_t gt = 0;
    if (!FindTagEnd(b, begin + kProceedOpen.length, gt)) return WaitForMore(parent, conn, b, word);
    if (!keep) return kDone;
    // The server goes over to TLS: the client's next bytes are its hello.
    if (parent)
      parent->AddCallback(conn, d ^ 1, InspectorCallback::Bind<&XmppInspector::InspectTls>(this), Inspector::Data);
    return word;
  } else if (StartsWith(b, begin, kXmlDeclaration) || StartsWith(b, begin, kStreamOpen)) {
    step = ParseRestartedHeader(b, begin);
  }
  if (step == kIncomplete) return WaitForMore(parent, conn, b, word);
  ArmStanza(parent, conn, d);
  return word;
}

XmppInspector::Step XmppInspector::ParseStanza(const StanzaForm& form, FlowBuffer& b, uint64_t begin) const {
  if (!AnyHandle(form.content, form.last)) return kParsed;
  uint64_t gt = 0;
  if (!FindTagEnd(b, begin + form.open.length, gt)) return kIncomplete;
  if (IsEmptyElement(b, gt)) {
    PublishNoValue(form.content);
  } else {
    bool wanted = handles_[form.content] != 0;
    for (uint32_t i = 0; i < form.text_count; ++i) wanted = wanted || handles_[form.texts[i].row] != 0;
    if (wanted) {
      uint64_t close = 0;
      if (!FindText(b, gt, b.End(), form.close, close)) return kIncomplete;
      const Range content{gt + 1, close};
      Publish(form.content, b, content);
      for (uint32_t i = 0; i < form.text_count; ++i)
        PublishElementText(form.texts[i].row, b, content, form.texts[i].open, form.texts[i].close);
    }
  }
  PublishAddressing(static_cast<Row>(form.content + 1), b, Range{begin, gt + 1});
  return kParsed;
}

XmppInspector::Step XmppInspector::ParseIq(FlowBuffer& b, uint64_t begin) const {
  if (!AnyHandle(kIq, kIqFileLength)) return kParsed;
  uint64_t gt = 0;
  if (!FindTagEnd(b, begin + kIqOpen.length, gt)) return kIncomplete;
  if (IsEmptyElement(b, gt)) {
    PublishNoValue(kIq);
  } else if (handles_[kIq] || AnyHandle(kIqQuery, kIqFileLength)) {
    uint64_t close = 0;
    if (!FindText(b, gt, b.End(), Lit("</iq"), close)) return kIncomplete;
    const Range content{gt + 1, close};
    Publish(kIq, b, content);
    ParseFileOffer(b, content);
    PublishElementText(kIqQuery, b, content, Lit("<query"), Lit("</query"));
  }
  PublishAddressing(kIqFrom, b, Range{begin, gt + 1});
  return kParsed;
}

// A stream-initiated file offer: <si ...><file name='..' ...><desc>..</desc>
// <range length='..'/></file></si>.  Whatever is missing skips the rest.
void XmppInspector::ParseFileOffer(FlowBuffer& b, Range content) const {
  uint64_t si = 0;
  if (!FindText(b, content.begin, content.end, Lit("<si"), si)) return;
  uint64_t si_end = 0;
  const bool closed = FindText(b, si + 3, content.end, Lit("</si"), si_end);
  const uint64_t bound = closed ? si_end : content.end;
  uint64_t file = 0;
  if (!closed || !FindText(b, si + 3, bound, Lit("<file"), file)) return;
  const uint64_t tag_start = file + 5;
  uint64_t gt = 0;
  if (!FindByte(b, tag_start, bound, '>', gt)) return;
  PublishAttribute(kIqFileName, b, Range{tag_start, gt}, Lit("name"));
  if (IsEmptyElement(b, gt)) {
    PublishNoValue(kIqFile);
    return;
  }
  if (!handles_[kIqFile] && !handles_[kIqFileDesc] && !handles_[kIqFileLength]) return;
  uint64_t file_end = 0;
  if (!FindText(b, gt + 1, content.end, Lit("</file"), file_end)) return;
  const Range inner{gt + 1, file_end};
  Publish(kIqFile, b, inner);
  PublishElementText(kIqFileDesc, b, inner, Lit("<desc"), Lit("</desc"));
  uint64_t range = 0;
  uint64_t range_gt = 0;
  if (FindText(b, inner.begin, inner.end, Lit("<range"), range) && FindByte(b, range, inner.end, '>', range_gt))
    PublishAttribute(kIqFileLength, b, Range{range, range_gt}, Lit("length"));
}

XmppInspector::Step XmppInspector::ParseJingle(FlowBuffer& b, uint64_t begin) const {
  if (!AnyHandle(kJingle, kCandidateProtocol)) return kParsed;
  uint64_t gt = 0;
  if (!FindTagEnd(b, begin + kJingleOpen.length, gt)) return kIncomplete;
  if (IsEmptyElement(b, gt)) {
    PublishNoValue(kJingle);
  } else if (handles_[kJingle] || AnyHandle(kCandidateIp, kCandidateProtocol)) {
    uint64_t close = 0;
    if (!FindText(b, gt, b.End(), Lit("</jingle"), close)) return kIncomplete;
    const Range content{gt + 1, close};
    Publish(kJingle, b, content);
    // Only the first candidate of the first transport is read.
    uint64_t c = 0, c_end = 0, t = 0, t_end = 0, cand = 0, cand_gt = 0;
    if (FindText(b, content.begin, content.end, Lit("<content"), c) &&
        FindText(b, c + 8, content.end, Lit("</content"), c_end) &&
        FindText(b, c + 8, c_end, Lit("<transport"), t) && FindText(b, t + 10, c_end, Lit("</transport"), t_end) &&
        FindText(b, t + 10, t_end, Lit("<candidate"), cand) && FindByte(b, cand + 10, t_end, '>', cand_gt)) {
      const Range tag{cand + 10, cand_gt};
      PublishAttribute(kCandidateIp, b, tag, Lit("ip"));
      PublishAttribute(kCandidatePort, b, tag, Lit("port"));
      PublishAttribute(kCandidateProtocol, b, tag, Lit("protocol"));
    }
  }
  const Range tag{begin, gt + 1};
  PublishAttribute(kJingleAction, b, tag, Lit("action"));
  PublishAttribute(kJingleInitiator, b, tag, Lit("initiator"));
  PublishAttribute(kJingleResponder, b, tag, Lit("responder"));
  PublishAttribute(kJingleSid, b, tag, Lit("sid"));
  return kParsed;
}

XmppInspector::Step XmppInspector::ParseStartTls(FlowBuffer& b, uint64_t begin) const {
  if (handles_[kStartTls] == 0) return kParsed;
  uint64_t gt = 0;
  if (!FindTagEnd(b, begin + kStartTlsOpen.length, gt)) return kIncomplete;
  PublishNoValue(kStartTls);
  return kParsed;
}

// A stream opened again after negotiation, or the peer's header: only its
// attributes; the domain rules saw the first header already.
XmppInspector::Step XmppInspector::ParseRestartedHeader(FlowBuffer& b, uint64_t begin) const {
  if (!AnyHandle(kStreamFrom, kStreamXmlns)) return kParsed;
  uint64_t tag = 0;
  if (!FindText(b, begin, b.End(), kStreamOpen, tag)) return kParsed;
  uint64_t gt = 0;
  if (!FindTagEnd(b, tag + kStreamOpen.length, gt)) return kIncomplete;
  const Range header{tag + kStreamOpen.length, gt};
  PublishAttribute(kStreamTo, b, header, Lit("to"));
  PublishAttribute(kStreamFrom, b, header, Lit("from"));
  PublishAttribute(kStreamId, b, header, Lit("id"));
  PublishAttribute(kStreamVersion, b, header, Lit("version"));
  PublishAttribute(kStreamXmlns, b, header, Lit("xmlns"));
  return kParsed;
}

}  // namespace zorv::xmpp
