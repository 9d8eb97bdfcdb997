// The xmpp.* attributes: one row per name, the row number being the index
// of the name's handle in the thread instance.
#pragma once

#include <cstdint>

namespace zorv::xmpp {

enum Row : uint32_t {
  kStreamFrom,
  kStreamTo,
  kStreamId,
  kStreamVersion,
  kStreamXmlns,
  kMessage,
  kMessageFrom,
  kMessageTo,
  kMessageId,
  kMessageType,
  kMessageBody,
  kPresence,
  kPresenceFrom,
  kPresenceTo,
  kPresenceId,
  kPresenceType,
  kPresenceShow,
  kPresenceStatus,
  kIq,
  kIqFrom,
  kIqTo,
  kIqId,
  kIqType,
  kIqQuery,
  kIqFile,
  kIqFileName,
  kIqFileDesc,
  kIqFileLength,
  kJingle,
  kJingleAction,
  kJingleInitiator,
  kJingleResponder,
  kJingleSid,
  kCandidateIp,
  kCandidatePort,
  kCandidateProtocol,
  kStartTls,
  kRowCount
};

extern const char* const kAttributeNames[kRowCount];

}  // namespace zorv::xmpp
