#include "zynga_inspector.h"

#include "framework/facebook/register_facebook_app.h"
#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/app_stack.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"

namespace zorv {

const ZyngaInspector::CanvasGame ZyngaInspector::kCanvasGames[] = {
    {"inthemafia", kMafiaWars},
    {"onthefarm", kFarmVille},
    {"wordswithfriends", kGames},
    {"WordsWithFriends", kGames},
    {"yoville", kGames},
    {"bubblesafari", kGames},
    {"bubblesafariocean", kGames},
    {"cafeworld", kGames},
    {"chefville", kGames},
    {"cityville", kGames},
    {"coasterville", kGames},
    {"empiresandallies", kGames},
    {"farmville-two", kGames},
    {"fishville", kGames},
    {"frontierville", kGames},
    {"hidden-chronicles", kGames},
    {"petvillegame", kGames},
    {"pioneertrail", kGames},
    {"playadventureworld", kGames},
    {"playcastleville", kGames},
    {"playslingo", kGames},
    {"playthefriendgame", kGames},
    {"rubyblast", kGames},
    {"texas_holdem", kPoker},
    {"treasureisle", kGames},
    {"zyngarv", kGames},
    {"zyngapokerplaytwo", kPoker},
    {"zyngaeliteslots", kGames},
};
const uint32_t ZyngaInspector::kCanvasGameCount = CountOf(kCanvasGames);

namespace {

constexpr uint64_t kCanvasPrefixLength = sizeof ZyngaInspector::kCanvasPrefix - 1;
// The prefix without its final '/'.
constexpr uint64_t kCanvasHostLength = kCanvasPrefixLength - 1;

uint64_t TextLength(const char* s) {
  uint64_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The request's Referer, false when the parent is no web parser or the
// request has none.
bool ReadReferer(ParentDpi* parent, FlowString& referer) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  return web && web->GetHeader("Referer", referer) && referer.length > 0;
}

}  // namespace

bool ZyngaInspector::IsCanvasReferer(const FlowString& referer) {
  return referer.length >= kCanvasHostLength && referer.Compare(0, kCanvasPrefix, kCanvasHostLength) == 0;
}

const ZyngaInspector::CanvasGame* ZyngaInspector::FindCanvasGame(const FlowString& referer) {
  if (referer.length <= kCanvasPrefixLength || referer.Compare(0, kCanvasPrefix, kCanvasPrefixLength) != 0)
    return nullptr;
  const uint64_t path = referer.length - kCanvasPrefixLength;
  for (const CanvasGame& game : kCanvasGames) {
    const uint64_t n = TextLength(game.name);
    if (n <= path && referer.Compare(kCanvasPrefixLength, game.name, n) == 0) return &game;
  }
  return nullptr;
}

uint32_t ZyngaInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }

void ZyngaInspector::OnBind() {
  facebook_id_ = GetProtocolId("FACEBOOK");
  if (IRegisterFacebookApp* apps = FacebookApps())
    for (const CanvasGame& game : kCanvasGames) apps->Register(lyx::string(game.name), protocol_id(game.protocol));
}

void ZyngaInspector::OnUnbind() {
  if (IRegisterFacebookApp* apps = FacebookApps())
    for (const CanvasGame& game : kCanvasGames) apps->Unregister(lyx::string(game.name));
}

void ZyngaInspector::PushGame(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, int32_t game) {
  if (!conn) return;
  FlowString referer;
  if (facebook_id_ != 0 && conn->app_stack.Top() != facebook_id_ && ReadReferer(parent, referer) &&
      IsCanvasReferer(referer))
    conn->app_stack.Push(facebook_id_, true);
  conn->app_stack.Push(game, true);
}

uint32_t ZyngaInspector::PushGames(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(kGames), true);
  return kDone;
}

uint32_t ZyngaInspector::ClassifyByReferer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  FlowString referer;
  if (ReadReferer(parent, referer) && referer.length >= kCanvasPrefixLength &&
      referer.Compare(0, kCanvasPrefix, kCanvasPrefixLength) == 0) {
    if (facebook_id_ != 0) conn->app_stack.PushUnlessTop(facebook_id_);
    if (const CanvasGame* game = FindCanvasGame(referer)) {
      conn->app_stack.Push(protocol_id(game->protocol), true);
      return kDone;
    }
  }
  conn->app_stack.PushUnlessTop(protocol_id(kGames));
  return kDone;
}

}  // namespace zorv
