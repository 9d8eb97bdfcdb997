// The two payload shapes of the JonDo mix protocol (docs/jondo.md): the
// framed packet that either side sends, and the XML description of a mix
// cascade that a server sends.
#pragma once

#include "framework/packet_view.h"

namespace zorv {

// ff 00 f0 0f, a big-endian length of the packet less 12, the data, then
// the end marker ff 00 e1 1e; at least 13 bytes.
bool IsFramedMixPacket(const PacketView& p);

// At least 45 bytes: a big-endian 16-bit length not below the packet's,
// "<?xml", and "<MixCascade" or "<Organisation>JAP-Team<" wholly within
// bytes 7 to 156.
bool IsCascadeDescription(const PacketView& p);

}  // namespace zorv
