// Logging of the plug-ins.  Every message is gated by its bit of
// get_log_flags(): 8 "W" warnings (a needed interface or registration is
// missing), 2 "I" information (decoding failures of single connections),
// 4 "A" traces (printf-style, connection state machines).  The place is the
// qualified name of the logging method in the framework's namespace, such as
// "zorv::sip::SipInspector::InitThread"; ZORV_PLACE builds it from the part
// after "zorv::".
//
// The macros evaluate neither the format nor its arguments unless the bit
// is set, so a disabled message costs one load and one test:
//
//   ZORV_LOG_WARNING(ZORV_PLACE("sip::SipInspector::InitThread"),
//                    ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
//   ZORV_LOG_TRACE(ZORV_PLACE("tcp::TcpConn::Transition"), "state %u -> %u", from, to);
#pragma once

#include <cstdint>

#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {

enum LogFlag : uint32_t {
  kLogInfo = 2,
  kLogTrace = 4,
  kLogWarning = 8,
};

inline bool LogEnabled(uint32_t flag) { return (get_log_flags() & flag) != 0; }

}  // namespace zorv

// The warning of every hook whose event handler could not be registered.
#define ZORV_UNABLE_TO_REGISTER_SYNC_EVENT "Unable to register sync event"

#define ZORV_PLACE(qualified_method) "zorv::" qualified_method

#define ZORV_LOG_AT(flag, level, place, ...)                            \
  do {                                                                  \
    if (::zorv::LogEnabled(flag)) murb_log_message(level, place, __VA_ARGS__); \
  } while (0)

#define ZORV_LOG_WARNING(place, ...) ZORV_LOG_AT(::zorv::kLogWarning, "W", place, __VA_ARGS__)
#define ZORV_LOG_INFO(place, ...) ZORV_LOG_AT(::zorv::kLogInfo, "I", place, __VA_ARGS__)
#define ZORV_LOG_TRACE(place, ...) ZORV_LOG_AT(::zorv::kLogTrace, "A", place, __VA_ARGS__)
