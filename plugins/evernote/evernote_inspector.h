// The evernote plug-in's thread instance: names the note service's web and
// TLS traffic EVERNOTE by its domain, its Chinese edition's application
// host and the client's User-Agent.  It reads no payload: every rule calls
// Inspect, which pushes the name unless the connection's list already ends
// with it, so a second matching request on a connection adds nothing.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class EvernoteInspector : public DeclaredPlugin<EvernoteInspector> {
 public:
  static constexpr const char* kProtocols[] = {"EVERNOTE"};

  // EVERNOTE pushed unless it is the newest entry already; always kDone.
  InspectFn Inspect;

  static constexpr auto kPushEvernote = ServiceCall<&EvernoteInspector::Inspect>;
  // The service's domain (exact and its sub-domains), the application host
  // of its Chinese edition, and the desktop and mobile clients'
  // User-Agent ("Evernote/10.x ...", "Evernote/7.2 (Windows)").
  static constexpr ServiceRule<EvernoteInspector> kServiceRules[] = {
      {StoreHttp, "Host", "evernote.com", kPushEvernote},
      {StoreHttp, "Host", "*.evernote.com", kPushEvernote},
      {StoreHttp, "Host", "app.yinxiang.com", kPushEvernote},
      {StoreHttp, "User-Agent", "Evernote/*", kPushEvernote},
      {StoreTls, "Host", "*.evernote.com", kPushEvernote},
      {StoreTls, "Host", "evernote.com", kPushEvernote},
      {StoreTls, "Host", "app.yinxiang.com", kPushEvernote},
      ServiceRuleEnd<EvernoteInspector>(),
  };
};

}  // namespace zorv
