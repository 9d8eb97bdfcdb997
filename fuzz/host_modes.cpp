// The modes target: a murb command line made of the input's first bytes,
// parsed as murb parses its own, then the input's frames run with what it
// asked for: 1 to 3 workers, --stream, --json, --no-decap, --attr patterns,
// --diag and -o items.  The -o items are put back after the input.  --log
// and --stats are parsed but not applied: both write to the terminal on
// every packet or run.  --diag writes to standard output (scripts/fuzz.sh
// closes it for this target).
//
//   byte 0     number of words (modulo 17)
//   per word   byte k:
//                k < kWordCount        kWords[k]
//                k == kItemWord        "-o" "KEY=VALUE": a byte picks the key
//                                      among the configuration items, a byte
//                                      the value in kValues (or, from
//                                      kTextValue on, that many bytes less
//                                      kTextValue of text)
//                k == kFamilyWord      "--attr" "PLUGIN.": a byte picks the
//                                      plug-in
//                k > kFamilyWord       (k - kFamilyWord - 1) % 32 bytes of text
//   1 byte     --stream: frames between ticks, 1 + byte % 64
//   the rest   a frame input (frame_input.h)
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "byte_reader.h"
#include "engine_internal.h"
#include "frame_input.h"
#include "fuzz_targets.h"
#include "host_pipeline.h"
#include "options.h"
#include "settings.h"
#include "zorv/configuration.h"

namespace zorv::fuzz {
namespace {

const char* const kWords[] = {
    "--json", "--stream", "--no-decap", "--decap", "--threads", "1",     "2",      "3",   "4",
    "--attr", "all",      "-o",         "--log",   "W",         "WIA",   "--diag", "-r",  "capture.pcap",
    "--stats", "-h",      "--list",     "--plugins", "plg",     "0",     "65",     "-x",  "",
};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
constexpr size_t kItemWord = kWordCount;
constexpr size_t kFamilyWord = kWordCount + 1;

// Values an item is set to: numbers at and past the usual bounds, a flag's
// words, rule texts and nothing.
const char* const kValues[] = {
    "0", "1", "2", "3", "4", "5", "10", "30", "100", "300", "600", "1024", "65535", "65536", "4294967295",
    "4294967296", "-1", "", "on", "off", "x", "6:1-1024@10.0.0.0/8", "17:*@[2001:db8::]/32", "6:80", "1,2,3",
};
constexpr size_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);
constexpr uint8_t kTextValue = 0xE0;

std::string Text(ByteReader& in, size_t length) {
  size_t taken = 0;
  const uint8_t* p = in.Take(length, &taken);
  std::string s(reinterpret_cast<const char*>(p), taken);
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());  // argv words end at a NUL
  return s;
}

std::vector<std::string> CommandLine(ByteReader& in, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& plugins) {
  std::vector<std::string> words{"murb"};
  const unsigned count = in.Byte() % 17;
  for (unsigned w = 0; w < count && !in.empty(); ++w) {
    const size_t k = in.Byte();
    if (k < kWordCount) {
      words.emplace_back(kWords[k]);
    } else if (k == kItemWord) {
      const std::string key = keys.empty() ? "x" : keys[in.Byte() % keys.size()];
      const uint8_t v = in.Byte();
      words.emplace_back("-o");
      words.push_back(key + "=" + (v >= kTextValue ? Text(in, v - kTextValue) : kValues[v % kValueCount]));
    } else if (k == kFamilyWord) {
      words.emplace_back("--attr");
      words.push_back((plugins.empty() ? std::string("x") : plugins[in.Byte() % plugins.size()]) + ".");
    } else {
      words.push_back(Text(in, (k - kFamilyWord - 1) % 32));
    }
  }
  return words;
}

// -o items as murb applies them, each put back when the input is done.
class ItemChanges {
 public:
  // False when a key is unknown or an item refuses its value (murb stops
  // there).
  bool Apply(const std::vector<std::pair<std::string, std::string>>& settings) {
    for (auto& [key, value] : settings) {
      // murb refuses a key that nobody declares before any frame.
      if (!IsKnownSettingKey(key)) return false;
      // An item without a value (a custom rule has a validator only) would
      // keep the value put back for every later input.
      if (!Configuration::HasItem(key.c_str())) continue;
      std::string previous = Configuration::GetItem(key.c_str()).c_str();
      if (!Configuration::Update(key.c_str(), value.c_str())) return false;
      changed_.emplace_back(key, std::move(previous));
    }
    return true;
  }
  ~ItemChanges() {
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it)
      FUZZ_CHECK(Configuration::Update(it->first.c_str(), it->second.c_str()));
  }

 private:
  std::vector<std::pair<std::string, std::string>> changed_;
};

}  // namespace

int HostModes(const uint8_t* data, size_t size) {
  static const std::vector<std::string> plugins = PluginNames();
  // Some items are made with the plug-ins' instances: an empty input
  // first builds them.
  static const std::vector<std::string> keys = [] {
    RunModes modes;
    modes.all_attributes = false;
    RunFrames(modes, FrameInput(), ReportSink());
    return ConfigurationKeys();
  }();
  ByteReader in(data, size);
  std::vector<std::string> words = CommandLine(in, keys, plugins);
  const uint32_t tick_frames = 1 + in.Byte() % 64;
  size_t rest_size = 0;
  const uint8_t* rest = in.Rest(&rest_size);

  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(static_cast<int>(words.size()), argv.data(), options, error)) return 0;
  if (options.help || options.list) return 0;

  FrameInput input = DecodeFrameInput(rest, rest_size);
  ApplyFrameSettings(input.settings);
  ItemChanges changes;
  if (!changes.Apply(options.settings)) return 0;
  RunModes modes;
  modes.workers = (options.threads - 1) % kMaxFuzzWorkers + 1;
  modes.all_attributes = false;
  modes.attributes = options.attributes;
  modes.decap = options.decap;
  modes.json = options.json;
  modes.stream = options.stream;
  modes.diag = options.diag;
  modes.tick_frames = tick_frames;
  RunFrames(modes, input, ReportSink());
  return 0;
}

}  // namespace zorv::fuzz
