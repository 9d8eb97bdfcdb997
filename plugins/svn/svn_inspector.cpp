#include "svn_inspector.h"

namespace zorv {

namespace {

struct Opening {
  const char* text;
  uint64_t length;
};

constexpr Opening kGreetings[] = {
    {"( success ( 2 2 ( ) ", 20},
    {"( success ( 1 2 ( ANONYMOUS ) ", 30},
};
constexpr Opening kClientAnswer = {"( 2 ( ", 6};

bool Opens(const FlowBuffer& b, const Opening& o) {
  return b.Size() >= o.length && b.Compare(b.Begin(), o.text, o.length) == 0;
}

}  // namespace

uint32_t SvnInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t mine = b.PacketCount();
  const uint64_t theirs = conn->OtherBuffer().PacketCount();
  if (conn->GetDirection() == 1) {
    // The server speaks first, once, before the client sent anything.
    if (theirs == 0 && mine == 1)
      for (const Opening& greeting : kGreetings)
        if (Opens(b, greeting)) return kMoreData;
  } else if (mine == 1 && theirs == 1 && Opens(b, kClientAnswer)) {
    return Accept(*conn);
  }
  return Refuse(*conn);
}

}  // namespace zorv
