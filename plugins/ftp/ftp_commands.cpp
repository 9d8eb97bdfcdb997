// The command words a client's first line may start with, and the member
// names of the "ftp.command." family.
#include "ftp_inspector.h"

#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"

namespace zorv {

const char* const kFtpCommandTable[] = {
    "USER", "AUTH", "ABOR", "ACCT", "ADAT", "ALLO", "APPE", "CCC ", "CDUP", "CONF", "CWD ", "DELE", "ENC ",
    "EPRT", "EPSV", "FEAT", "HELP", "LANG", "LIST", "LPRT", "LPSV", "MDTM", "MIC ", "MKD ", "MLSD", "MLST",
    "MODE", "NLST", "NOOP", "OPTS", "PASS", "PASV", "PBSZ", "PORT", "PROT", "PWD ", "QUIT", "REIN", "REST",
    "RETR", "RMD ", "RNFR", "RNTO", "SITE", "SIZE", "SMNT", "STAT", "STOR", "STOU", "STRU", "SYST", "TYPE",
    nullptr,
};

bool IsFtpCommand(const FlowBuffer& b, uint64_t from) {
  char word[5] = {};
  if (!b.Copy(word, from, 4)) return false;
  for (const char* const* row = kFtpCommandTable; *row; ++row)
    if (murb_strcasecmp(word, *row) == 0) return true;
  return false;
}

bool IsCommandAttributeName(const char* name) {
  constexpr uint64_t kPrefix = 12;  // "ftp.command."
  if (!name || murb_strlen(name) <= kPrefix) return false;
  for (const char* c = name + kPrefix; *c; ++c)
    if (static_cast<unsigned char>(*c) < 33 || static_cast<unsigned char>(*c) > 126) return false;
  return true;
}

}  // namespace zorv
