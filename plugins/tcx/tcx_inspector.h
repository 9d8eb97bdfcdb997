// The tcx plug-in: names the virtual channels that the TCX thin-client
// extensions open beside a remote desktop.  Every channel is named twice:
// WYSE_TCX (current) and the channel after it (TCXUSB, TCXMEDIA, TCXFLASH,
// TCXSOUND).  USB, media and Flash channels are TCP streams told by their
// first message; the sound channel's control exchange is one 4-byte UDP
// datagram echoed back, after which the client's endpoint is learnt on
// every worker thread (kTcxSoundEvent) for the sound data flow that
// follows within kSoundFlowSeconds (docs/tcx.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "tcx_ids.h"

namespace zorv {

class FlowBuffer;

class TcxInspector : public DeclaredPlugin<TcxInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WYSE_TCX", "TCXFLASH", "TCXMEDIA", "TCXUSB", "TCXSOUND"};
  enum : uint32_t { kSuite, kFlash, kMedia, kUsb, kSound };
  static constexpr uint16_t kUsbPort = 17185;
  static constexpr uint16_t kMediaPort = 9427;
  static constexpr uint16_t kSoundPort = 6901;
  static constexpr uint32_t kSoundFlowSeconds = 10;
  // A USB channel's whole first message.
  static constexpr uint64_t kUsbMessage = 17;
  // A media channel's first server message, and its longest word run.
  static constexpr uint64_t kMediaMessage = 36;
  static constexpr uint64_t kFlashTagOffset = 24;
  // The sound channel's control datagram.
  static constexpr uint64_t kSoundControl = 4;
  static constexpr uint64_t kMinFirstBytes = 4;

  static bool OnInitPlugin();

  // The TCP rules: the first bytes choose the USB or the media test.
  InspectFn Inspect;
  // The UDP rules: the 4-byte control datagram and its echo.
  InspectFn ClassifySound;
  // The learnt rules: a sound data flow's first datagram.
  InspectFn ClassifySoundFlow;

  // kTcxSoundEvent on every worker thread: the client's learnt UDP rule.
  void OnSoundEvent(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("TcxInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register TCX sync event";
  static constexpr EventRow<TcxInspector> kEvents[] = {
      {kTcxSoundEvent, EventCall<&TcxInspector::OnSoundEvent>},
  };
  // The sound channel's control datagram is 4 bytes.  (The TCP test waits
  // on fewer than 4 bytes whatever they are: no test.)
  static constexpr FirstDataTest kFirstDataTestSound = FirstDataTest::Sizes(kSoundControl, kSoundControl);
  static constexpr PortRule<TcxInspector> kPortRules[] = {
      {kTransportTcp, kUsbPort},
      {kTransportTcp, kMediaPort},
      {kTransportTcp, 0},
      {kTransportUdp, kSoundPort, PortCall<&TcxInspector::ClassifySound>},
      {kTransportUdp, 0, PortCall<&TcxInspector::ClassifySound>, kPriorityDefault, &kFirstDataTestSound},
  };

 private:
  // The stream's first bytes, pushed with the channel when they match.
  uint32_t ClassifyUsb(lyx::intrusive_ptr<Conn>& conn, FlowBuffer& b);
  uint32_t ClassifyMedia(lyx::intrusive_ptr<Conn>& conn, FlowBuffer& b);
  uint32_t PushChannel(lyx::intrusive_ptr<Conn>& conn, uint32_t channel);
};

}  // namespace zorv
