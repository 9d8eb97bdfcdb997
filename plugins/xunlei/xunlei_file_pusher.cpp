#include "xunlei_file_pusher.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"

namespace zorv::xunlei {

uint32_t FilePusher::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || tuple.src != client_) return kNoMatch;
  PushProtocolAlways(conn, protocol_id_);
  return kDone;
}

}  // namespace zorv::xunlei
