// What the engine publishes on every worker thread.
#include "decompressor_internal.h"
#include "engine_internal.h"
#include "zorv/broker.h"

namespace zorv {

void PublishEngineInterfaces() {
  // Publishing twice on one thread keeps the first entry, which is this
  // same object.
  InterfaceBroker::RegisterInterface(kModuleEngine, kIfaceDecompressor, &ThreadDecompressor());
}

void WithdrawEngineInterfaces() {
  InterfaceBroker::UnregisterInterface(kModuleEngine, kIfaceDecompressor, &ThreadDecompressor());
}

}  // namespace zorv
