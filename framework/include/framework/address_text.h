// Addresses and ports written as text in packet content (SDP c= lines,
// CONNECT targets, Via and Contact headers).  Every parser zeroes its out
// address first and answers false on malformed text.
#pragma once

#include <cstdint>

#include "zorv/types.h"

namespace zorv {

// "%u.%u.%u.%u": four numbers below 256; text after the fourth is ignored.
bool ParseIpv4Address(IpAddr& out, const char* text);
// Eight groups of at most four hexadecimal digits (either case) separated
// by ':', or fewer with one "::" standing for the missing zero groups.
// `length` bytes of the text, or up to its NUL when it is npos.
bool ParseIpv6Address(IpAddr& out, const char* text, uint64_t length = ~uint64_t{0});
// IPv6 when the text holds a ':', a dotted quad otherwise.
bool ParseIpAddress(const char* text, IpAddr& out);
// Port := 0 first.  A text with a '.' is a dotted quad, optionally followed
// by ":" and a port; "[" an IPv6 address up to "]", optionally followed by
// "]:" and a port (no ']': false and the address untouched); anything else
// a bare IPv6 address.  A port that is not 1 to 5 digits up to 65535 stays
// 0.  Whether the address parsed.
bool ParseHostPort(IpAddr& out, const char* text, uint16_t& port);

}  // namespace zorv
