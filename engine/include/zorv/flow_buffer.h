// Per-direction stream buffer of a connection (to be filled in).
#pragma once

namespace zorv {

class FlowBuffer {};

}  // namespace zorv
