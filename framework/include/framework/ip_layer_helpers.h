// Connection helpers that the link and network layers share (eth, ip,
// ipv6 and the tunnels): preparing the classification connection for a
// new packet, the thread's active connection, putting a lower layer's
// protocol at the bottom of a connection's protocol list, and the
// validator of on/off settings.  Queueing an inner packet for
// classification is ReinjectPacket (zorv/classification.h).
#pragma once

#include <cstdint>

namespace zorv {

class Conn;
class AppStack;

// Prepares the classification connection for a new packet: empties its
// protocol list (the current identifier stays), zeroes the word kept
// beside it, takes the thread's default policy (the policy half of
// Conn::l_default_policy) and sets the state word to 1.  Null does nothing.
void ResetConn(Conn* conn);

// The connection the calling thread handles now (Conn::l_active_conn),
// null when none; no reference is taken.
Conn* ActiveConn();

// After the layer above returned: puts `id` at the bottom of the list, so
// that it reads from the lowest layer up.  An empty list gets `id` pushed
// as the current identifier; otherwise `id` is linked before the first
// entry unless the first entry is already `id` (the link layer's form).
void PushBottomUnlessFirst(AppStack& stack, int32_t id);
void PushBottomUnlessFirst(Conn* conn, int32_t id);
// The same, but nothing is linked when `id` is anywhere in the list (the
// network layer's form).
void PushBottomUnlessListed(AppStack& stack, int32_t id);
void PushBottomUnlessListed(Conn* conn, int32_t id);

// Configuration validator of the on/off settings ("ip.defrag" ...): true
// exactly when the new value is "0" or "1".
bool IsBooleanSetting(const char* key, const char* old_value, const char* new_value);

}  // namespace zorv
