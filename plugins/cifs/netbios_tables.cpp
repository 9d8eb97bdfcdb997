#include "netbios_tables.h"

#include "value_dispatch.h"

namespace zorv {
namespace cifs {

namespace {

void WholeMessage(const NetbiosMsg& m, int32_t attribute) {
  DispatchRange(attribute, m.buffer, m.cursor, m.begin, m.end);
}

// The names of a session request exist only when the request has a
// payload and the called name's length byte was read (second_name != 0).
void CalledName(const NetbiosMsg& m, int32_t attribute) {
  if (m.second_name == 0) return;
  DispatchRange(attribute, m.buffer, m.cursor, m.payload_begin, m.second_name);
}

void CallingName(const NetbiosMsg& m, int32_t attribute) {
  if (m.second_name == 0) return;
  DispatchRange(attribute, m.buffer, m.cursor, m.second_name, m.payload_end);
}

}  // namespace

const NetbiosRow kSessionRows[kSessionRowCount] = {
    {0x00, "netbios.nbss.session_message", &WholeMessage},
    {0x81, "netbios.nbss.session_request", &WholeMessage},
    {0x81, "netbios.nbss.session_request.called_name", &CalledName},
    {0x81, "netbios.nbss.session_request.calling_name", &CallingName},
    {0x82, "netbios.nbss.positive_session_response", &WholeMessage},
    {0x83, "netbios.nbss.negative_session_response", &WholeMessage},
    {0x84, "netbios.nbss.retarget_session_response", &WholeMessage},
    {0x85, "netbios.nbss.session_keep_alive", &WholeMessage},
};

const NetbiosRow kNameRows[kNameRowCount] = {
    {0x00, "netbios.nbns.query_request", &WholeMessage},
    {0x10, "netbios.nbns.query_response", &WholeMessage},
    {0x05, "netbios.nbns.registration_request", &WholeMessage},
    {0x15, "netbios.nbns.registration_response", &WholeMessage},
    {0x06, "netbios.nbns.release_request", &WholeMessage},
    {0x16, "netbios.nbns.release_response", &WholeMessage},
    {0x07, "netbios.nbns.wack_request", &WholeMessage},
    {0x17, "netbios.nbns.wack_response", &WholeMessage},
    {0x08, "netbios.nbns.refresh_request", &WholeMessage},
    {0x18, "netbios.nbns.refresh_response", &WholeMessage},
    {0x0F, "netbios.nbns.multihomed_registration_request", &WholeMessage},
    {0x1F, "netbios.nbns.multihomed_registration_response", &WholeMessage},
};

const NetbiosRow kDatagramRows[kDatagramRowCount] = {
    {0x10, "netbios.nbdg.direct_unique", &WholeMessage},
    {0x11, "netbios.nbdg.direct_group", &WholeMessage},
    {0x12, "netbios.nbdg.broadcast", &WholeMessage},
    {0x13, "netbios.nbdg.error", &WholeMessage},
    {0x14, "netbios.nbdg.query_request", &WholeMessage},
    {0x15, "netbios.nbdg.positive_query_response", &WholeMessage},
    {0x16, "netbios.nbdg.negative_query_response", &WholeMessage},
};

}  // namespace cifs
}  // namespace zorv
