#include "resumption.h"

namespace zorv::ultrasurf {

namespace {

constexpr uint8_t kClientHelloStart[] = {0x16, 0x03, 0x00, 0x00, 0x61, 0x01, 0x00, 0x00, 0x5d, 0x03, 0x00};
constexpr uint8_t kClientSuites[] = {0x00, 0x16, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0a, 0x00, 0x09, 0x00, 0x64, 0x00,
                                     0x62, 0x00, 0x03, 0x00, 0x06, 0x00, 0x13, 0x00, 0x12, 0x00, 0x63, 0x01, 0x00};
constexpr uint64_t kClientHelloLength = 102;
constexpr uint8_t kServerHelloStart[] = {0x16, 0x03, 0x00, 0x00, 0x4a, 0x02, 0x00, 0x00, 0x46, 0x03, 0x00};
constexpr uint8_t kServerSuite[] = {0x00, 0x04, 0x00};
constexpr uint64_t kServerFlightLength = 138;
constexpr uint64_t kSessionIdLengthAt = 43;
constexpr uint8_t kSessionIdLength = 0x20;
constexpr uint64_t kSuitesAt = 76;

constexpr uint8_t kClientFinishStart[] = {0x14, 0x03, 0x00, 0x00, 0x01, 0x01, 0x16, 0x03, 0x00, 0x00, 0x30};
constexpr uint64_t kClientFinishLength = 59;
constexpr uint64_t kFollowedFrom = 63;  // a record header after the finish
constexpr uint8_t kApplicationData[] = {0x17, 0x03, 0x00};

ResumptionStep Expect(bool holds) { return holds ? ResumptionStep::kContinue : ResumptionStep::kReject; }

ResumptionStep ClientHello(const PacketView& p) {
  return Expect(p.size == kClientHelloLength && p.Equals(0, kClientHelloStart, sizeof kClientHelloStart) &&
                p.At(kSessionIdLengthAt) == kSessionIdLength && p.Equals(kSuitesAt, kClientSuites, sizeof kClientSuites));
}

ResumptionStep ServerFlight(const PacketView& p) {
  return Expect(p.size == kServerFlightLength && p.Equals(0, kServerHelloStart, sizeof kServerHelloStart) &&
                p.At(kSessionIdLengthAt) == kSessionIdLength && p.Equals(kSuitesAt, kServerSuite, sizeof kServerSuite));
}

ResumptionStep ClientFinish(const PacketView& p) {
  if (p.size < kClientFinishLength) return ResumptionStep::kContinue;
  if (!p.Equals(0, kClientFinishStart, sizeof kClientFinishStart)) return ResumptionStep::kContinue;
  if (p.size == kClientFinishLength) return ResumptionStep::kVerdict;
  if (p.size < kFollowedFrom) return ResumptionStep::kContinue;
  return p.Equals(kClientFinishLength, kApplicationData, sizeof kApplicationData) ? ResumptionStep::kVerdict
                                                                                   : ResumptionStep::kContinue;
}

}  // namespace

ResumptionStep JudgeResumption(uint32_t direction, uint64_t count, const PacketView& p) {
  if (count == 0) return ResumptionStep::kContinue;
  if (direction == 0) {
    if (count == 1) return ClientHello(p);
    if (count == 2) return ClientFinish(p);
    return ResumptionStep::kReject;
  }
  return count == 1 ? ServerFlight(p) : ResumptionStep::kReject;
}

}  // namespace zorv::ultrasurf
