// The body of one ICA-file response on a front-end connection: its
// "Title=" values are reported by the thread instance as they end.  Each
// body byte is scanned once, however the body is cut into pieces, so no
// value is dispatched or posted twice.
#pragma once

#include <cstdint>

#include "ica_title_scanner.h"
#include "zorv/inspector.h"
#include "zorv/types.h"

namespace zorv {

class ParentDpi;

namespace citrix {

class CitrixInspector;

class IcaFileReader : public Inspector {
 public:
  IcaFileReader(CitrixInspector* owner, const IpAddr& client, const IpAddr& server)
      : owner_(owner), client_(client), server_(server) {}

  // Registers the reader for the body's next piece.
  void WatchBody(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  // A piece of the body: kKeepAttributes, registered again while the body
  // goes on; kDone when the connection wants no metadata.
  InspectFn Inspect;

 private:
  lyx::intrusive_ptr<CitrixInspector> owner_;
  IpAddr client_;
  IpAddr server_;
  uint64_t scanned_to_ = 0;  // stream offset after the last byte scanned
  IcaTitleScanner scanner_;
};

}  // namespace citrix
}  // namespace zorv
