#include "options.h"

#include <cstring>

namespace zorv {
namespace {

// Decimal digits only: "010" is ten, never eight, and "0x8", "+8", " 8"
// and "-1" are no numbers at all.
bool ParseDecimal(const char* text, unsigned long max, unsigned long& out) {
  if (!text || !*text) return false;
  unsigned long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (v > max) return false;
  }
  out = v;
  return true;
}

bool ParseLogLevels(const char* text, uint32_t& flags) {
  flags = 0;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case 'W': case 'w': flags |= 8; break;
      case 'I': case 'i': flags |= 2; break;
      case 'A': case 'a': flags |= 4; break;
      case ',': break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

const char* HostUsage() {
  return "usage: murb [options] [capture.pcap | -]\n"
         "\n"
         "Classifies every connection of a capture file (pcap or pcapng) with the\n"
         "loaded plug-ins.\n"
         "\n"
         "options:\n"
         "  -r FILE            capture file to read (same as the positional argument);\n"
         "                     '-' reads standard input\n"
         "  --plugins DIR      load the *.plg files of DIR (default: the build's plug-in directory);\n"
         "                     a directory that yields no plug-in ends the run\n"
         "  --list             print each loaded plug-in's name, version and revision, then stop\n"
         "  --threads N        number of worker threads, 1 to 64 in decimal (default 1)\n"
         "  -o KEY=VALUE       set a configuration item that a loaded plug-in or the engine\n"
         "                     declares, e.g. -o tcp.timeout=600\n"
         "  --log LEVELS       write log messages of these levels: any of W (warnings),\n"
         "                     I (information), A (traces), e.g. --log WI\n"
         "  --attr NAME        report attribute NAME per connection; a name ending in '.'\n"
         "                     takes every attribute under it, 'all' every attribute\n"
         "                     (repeatable)\n"
         "  --json             one JSON object per connection and line instead of text\n"
         "  --decap            classify the inner packets of tunnels as connections of\n"
         "                     their own (the default)\n"
         "  --no-decap         do not classify the inner packets of tunnels\n"
         "  --stream           write each connection's line when it ends, in order of its\n"
         "                     end, and the rest at the end: memory follows the connections\n"
         "                     alive at once, not all the connections of the capture\n"
         "  --diag             print every plug-in's counters at the end\n"
         "  --stats            print packets, bytes, time, packets per second and peak\n"
         "                     memory by memory tag on standard error\n"
         "  -h, --help         print this text\n";
}

bool ParseHostOptions(int argc, char** argv, HostOptions& out, std::string& error) {
  auto need_value = [&](int& i, const char* opt) -> const char* {
    if (i + 1 >= argc) {
      error = std::string("option ") + opt + " needs a value";
      return nullptr;
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
      out.help = true;
    } else if (!std::strcmp(a, "--list")) {
      out.list = true;
    } else if (!std::strcmp(a, "--stats")) {
      out.stats = true;
    } else if (!std::strcmp(a, "--json")) {
      out.json = true;
    } else if (!std::strcmp(a, "--diag")) {
      out.diag = true;
    } else if (!std::strcmp(a, "--stream")) {
      out.stream = true;
    } else if (!std::strcmp(a, "--no-decap")) {
      out.decap = false;
    } else if (!std::strcmp(a, "--decap")) {
      out.decap = true;
    } else if (!std::strcmp(a, "--attr")) {
      const char* v = need_value(i, a);
      if (!v) return false;
      out.attributes.emplace_back(v);
    } else if (!std::strcmp(a, "-r")) {
      const char* v = need_value(i, a);
      if (!v) return false;
      out.capture = v;
    } else if (!std::strcmp(a, "--plugins")) {
      const char* v = need_value(i, a);
      if (!v) return false;
      out.plugin_dir = v;
    } else if (!std::strcmp(a, "--threads")) {
      const char* v = need_value(i, a);
      unsigned long n = 0;
      if (!v) return false;
      if (!ParseDecimal(v, 64, n) || n == 0) {
        error = std::string("--threads wants a decimal number from 1 to 64, not '") + v + "'";
        return false;
      }
      out.threads = static_cast<unsigned>(n);
    } else if (!std::strcmp(a, "-o")) {
      const char* v = need_value(i, a);
      if (!v) return false;
      const char* eq = std::strchr(v, '=');
      if (!eq || eq == v) {
        error = std::string("-o wants KEY=VALUE, not '") + v + "'";
        return false;
      }
      out.settings.emplace_back(std::string(v, eq), std::string(eq + 1));
    } else if (!std::strcmp(a, "--log")) {
      const char* v = need_value(i, a);
      if (!v) return false;
      if (!ParseLogLevels(v, out.log_flags)) {
        error = std::string("--log wants letters W, I and A, not '") + v + "'";
        return false;
      }
    } else if (a[0] == '-' && a[1]) {
      error = std::string("unknown option '") + a + "' (murb --help lists the options)";
      return false;
    } else if (out.capture.empty()) {
      out.capture = a;
    } else {
      error = std::string("only one capture file, not also '") + a + "'";
      return false;
    }
  }
  return true;
}

}  // namespace zorv
