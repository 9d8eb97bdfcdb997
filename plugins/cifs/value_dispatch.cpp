#include "value_dispatch.h"

#include "zorv/attribute.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"

namespace zorv {
namespace cifs {

void DispatchRange(int32_t attribute, FlowBuffer* buffer, uint64_t cursor, uint64_t begin, uint64_t end) {
  if (attribute == 0 || !buffer) return;
  const uint64_t buffered = buffer->End();
  const uint64_t from = cursor > begin ? cursor : begin;
  const uint64_t to = end < buffered ? end : buffered;
  if (from >= to) return;
  AttributeMgr::Dispatch(attribute, FlowString(buffer, from, to - from), end > buffered ? 1 : 0, 0);
}

void DispatchWindow(int32_t attribute, FlowBuffer* buffer, uint64_t cursor, uint64_t base, uint64_t first,
                    uint64_t last, uint64_t limit) {
  if (base == 0 || base + last > limit) return;
  DispatchRange(attribute, buffer, cursor, base + first, base + last);
}

}  // namespace cifs
}  // namespace zorv
