// The engine's connection object.
#include "zorv/conn.h"

#include <atomic>

namespace zorv {
namespace {
std::atomic<uint64_t> g_next_key{1};
}  // namespace

thread_local uint32_t Conn::l_default_policy = Conn::kDefaultPolicy;
thread_local Conn* Conn::l_active_conn = nullptr;
thread_local void (*Conn::l_end_observer)(Conn*, uint64_t) = nullptr;

uint64_t Conn::NewKey() { return g_next_key.fetch_add(1, std::memory_order_relaxed); }

Conn::Conn() : Conn(NewKey()) {}
Conn::Conn(uint64_t k) : key(k), flags(l_default_policy) {}

Conn::~Conn() {
  if (l_active_conn == this) l_active_conn = nullptr;
}

void* Conn::GetInterface(uint32_t) { return nullptr; }
uint8_t Conn::GetIpProtocol() { return tuple.proto; }
void Conn::SetDirection(uint8_t d) { direction = d ? 1 : 0; }
uint8_t Conn::GetDirection() { return direction; }
uint64_t Conn::GetKey() { return key; }
Tuple& Conn::GetTuple() { return tuple; }
void Conn::ClearFlags(uint16_t mask) { flags &= ~(uint32_t{mask} << 16); }
uint16_t Conn::GetState() { return state; }
void Conn::SetUserData(uint64_t data) { user_data = data; }
uint64_t Conn::GetUserData() { return user_data; }
void Conn::Expired() {}
void Conn::Closed() {}

}  // namespace zorv
