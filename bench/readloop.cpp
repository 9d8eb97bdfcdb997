// libpcap's bare read loop over a capture: the floor that bench/run.sh
// prints beside murb's figures.  It opens the file, takes every record with
// pcap_next_ex and sums its captured bytes (so that each frame is touched
// once, as a reader that hands it on would), and prints, on stdout,
//   packets N captured bytes B time T s (P packets/s)
// timed from the open to the close, as murb's --stats times its run.
//   readloop CAPTURE
#include <pcap.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: readloop CAPTURE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* handle = pcap_open_offline(argv[1], errbuf);
  if (!handle) {
    std::fprintf(stderr, "readloop: %s: %s\n", argv[1], errbuf);
    return 1;
  }
  uint64_t packets = 0;
  uint64_t bytes = 0;
  uint64_t first_bytes = 0;  // read from each frame, so that the loop cannot skip it
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  int r;
  while ((r = pcap_next_ex(handle, &header, &data)) == 1) {
    ++packets;
    bytes += header->caplen;
    if (header->caplen > 0) first_bytes += data[0];
  }
  const bool failed = r == PCAP_ERROR;
  if (failed) std::fprintf(stderr, "readloop: %s: %s\n", argv[1], pcap_geterr(handle));
  pcap_close(handle);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("packets %llu captured bytes %llu time %.3f s (%.0f packets/s)\n", static_cast<unsigned long long>(packets),
              static_cast<unsigned long long>(bytes), seconds,
              seconds > 0 ? static_cast<double>(packets) / seconds : 0.0);
  std::fprintf(stderr, "first-byte sum %llu\n", static_cast<unsigned long long>(first_bytes));
  return failed ? 1 : 0;
}
