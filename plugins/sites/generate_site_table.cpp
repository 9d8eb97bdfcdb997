// Build step: turns a site table file (site_table_*.rows, one rule a line:
// MODULE|KEY|VALUE|PROTOCOL|FLAG) into the rows of a constant array, and
// fails the build on a line that is not such a rule.
//
//   generate_site_table INPUT.rows OUTPUT.inc
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kModules[] = {"HTTP", "TLS", "RTMP", "WEBDAV"};
constexpr size_t kFields = 5;
constexpr size_t kMaxProtocolName = 8;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
    fields.push_back(line.substr(from, bar - from));
  fields.push_back(line.substr(from));
  return fields;
}

bool KnownModule(const std::string& m) {
  for (const char* k : kModules)
    if (m == k) return true;
  return false;
}

bool ValidProtocol(const std::string& p) {
  if (p.empty() || p.size() > kMaxProtocolName) return false;
  for (char c : p)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A C string literal of the text.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_site_table INPUT.rows OUTPUT.inc\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::string out;
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Split(line);
    const bool ok = f.size() == kFields && KnownModule(f[0]) && !f[1].empty() && !f[2].empty() &&
                    ValidProtocol(f[3]) && (f[4] == "0" || f[4] == "1");
    if (!ok) {
      std::cerr << argv[1] << ":" << number << ": not MODULE|KEY|VALUE|PROTOCOL|FLAG: " << line << "\n";
      return 1;
    }
    out += "{" + Literal(f[0]) + ", " + Literal(f[1]) + ", " + Literal(f[2]) + ", " + Literal(f[3]) + ", " + f[4] +
           "},\n";
  }
  std::ofstream o(argv[2], std::ios::trunc);
  o << "// Generated from " << argv[1] << " by generate_site_table.\n" << out;
  return o ? 0 : 1;
}
