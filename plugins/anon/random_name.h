// The server and certificate names a Tor relay makes up for its link
// handshake: "www.", a run of base32 characters ('a'..'z', '2'..'7') and
// ".com" or ".net".
#pragma once

#include <cstdint>

namespace zorv {

// The run between "www." and the suffix holds between `min_run` and
// `max_run` characters.
bool IsRandomName(const char* text, uint64_t length, uint64_t min_run, uint64_t max_run);

// The limits for the client's server name and for the certificate names.
inline constexpr uint64_t kServerNameMinRun = 4;
inline constexpr uint64_t kServerNameMaxRun = 25;
inline constexpr uint64_t kCertificateNameMinRun = 8;
inline constexpr uint64_t kCertificateNameMaxRun = 20;

}  // namespace zorv
