// What the engine publishes on every worker thread.
#include "engine_internal.h"

namespace zorv {

void PublishEngineInterfaces() {}
void WithdrawEngineInterfaces() {}

}  // namespace zorv
