// The engine's connection object.
#include "zorv/conn.h"

#include <atomic>

namespace zorv {
namespace {
// Keys are unique over every thread.  Each thread takes them from the
// shared counter a block at a time: one shared counter bumped by every new
// connection of every worker would bounce its cache line between cores.
constexpr uint64_t kKeyBlock = 4096;
std::atomic<uint64_t> g_next_key{1};
thread_local uint64_t t_next_key = 0;
thread_local uint64_t t_key_end = 0;
}  // namespace

thread_local uint32_t Conn::l_default_policy = Conn::kDefaultPolicy;
thread_local Conn* Conn::l_active_conn = nullptr;
thread_local void (*Conn::l_end_observer)(Conn*, uint64_t, bool) = nullptr;

uint64_t Conn::NewKey() {
  if (t_next_key == t_key_end) {
    t_next_key = g_next_key.fetch_add(kKeyBlock, std::memory_order_relaxed);
    t_key_end = t_next_key + kKeyBlock;
  }
  return t_next_key++;
}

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
