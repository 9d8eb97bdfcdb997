#include "ad_inspector.h"

#include "framework/epmap/rpc_interface_table.h"

namespace zorv {

const RpcInterfaceRow kDirectoryInterfaces[] = {
    {"12345778-1234-abcd-ef00-0123456789ab", 0, "LSARPC"},   {"12345778-1234-abcd-ef00-0123456789ac", 1, "SAMR"},
    {"3919286a-b10c-11d0-9ba8-00c04fd92ef5", 0, "DSSETUP"},  {"12345678-1234-abcd-ef00-01234567cffb", 1, "NETLOGON"},
    {"ecec0d70-a603-11d0-96b1-00a0c91ece30", 1, "AD_BKUP"},  {"16e0cf3a-a604-11d0-96b1-00a0c91ece30", 1, "AD_RSTOR"},
    {"1cbcad78-df0b-4934-b558-87839ea501c9", 0, "AD_DSROL"}, {"7c44d7d4-31d5-424c-bd5e-2b3e1f323d22", 1, "AD_DSAOP"},
    {"e3514235-4b06-11d1-ab04-00c04fc2dcd2", 4, "AD_DRS"},   {"f5cc59b4-4264-101a-8c59-08002b2f8426", 1, "AD_DRS"},
    {"897e2e5f-93f3-4376-9c9c-fd2277495c27", 1, "AD_FRS"},   {"f5cc5a7c-4264-101a-8c59-08002b2f8426", 21, "AD_XDS"},
    {"f5cc5a18-4264-101a-8c59-08002b2f8426", 56, "AD_NSP"},
};
const uint32_t kDirectoryInterfaceCount = sizeof kDirectoryInterfaces / sizeof kDirectoryInterfaces[0];

void AdInspector::OnBind() {
  RegisterRpcInterfaces(kDirectoryInterfaces, kDirectoryInterfaceCount, kProtocols[kActiveDirectory]);
}

void AdInspector::OnUnbind() { UnregisterRpcInterfaces(kDirectoryInterfaces, kDirectoryInterfaceCount); }

uint32_t AdInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }

}  // namespace zorv
