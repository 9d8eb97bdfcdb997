// Command line of the murb host.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorv {

struct HostOptions {
  std::string capture;      // capture file to classify
  std::string plugin_dir;   // where the *.plg files are
  unsigned threads = 1;
  bool list = false;        // print the loaded plug-ins and stop
  bool help = false;
  bool stats = false;
  bool json = false;
  bool diag = false;
  bool stream = false;      // --stream: each connection's line when it ends
  bool decap = true;
  std::vector<std::string> attributes;  // --attr patterns
  uint32_t log_flags = 0;
  std::vector<std::pair<std::string, std::string>> settings;  // -o key=value
};

// Parses argv; false with a message in `error` for a bad command line.
bool ParseHostOptions(int argc, char** argv, HostOptions& out, std::string& error);
const char* HostUsage();

}  // namespace zorv
