// Crafted captures of the wsd plug-in's golden tests.
#include <string>

#include "pktbuild/capture_main.h"

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

std::string Probe(const std::string& addressing) {
  return std::string(kDeclaration) +
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:wsa=\"http://schemas.xmlsoap.org/" + addressing + "\" "
         "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><soap:Header>"
         "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
         "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
         "<wsa:MessageID>urn:uuid:7d6a2f6e-0000-4000-8000-000000000001</wsa:MessageID></soap:Header>"
         "<soap:Body><wsd:Probe><wsd:Types>wsdp:Device</wsd:Types></wsd:Probe></soap:Body></soap:Envelope>";
}

}  // namespace

int main(int argc, char** argv) {
  namespace pb = pktbuild;
  return pb::WriteCaptureFile(argc, argv, "wsd", [](pb::Capture& cap) {
    const pb::Address host = pb::Ip("192.168.1.30");
    const pb::Address printer = pb::Ip("192.168.1.40");
    // Probes to the IPv4 and IPv6 groups.
    pb::UdpExchange(cap, {host, 63957}, {pb::Ip("239.255.255.250"), 3702})
        .ClientSends(pb::Text(Probe("ws/2004/08/addressing")));
    pb::UdpExchange(cap, {pb::Ip("fe80::30"), 63958}, {pb::Ip("ff02::c"), 3702})
        .ClientSends(pb::Text(Probe("ws/2004/08/addressing")));
    // SOAP on 3702 that names no WS-* namespace first: SOAP alone.
    pb::UdpExchange(cap, {host, 63959}, {printer, 3702})
        .ClientSends(pb::Text(std::string(kDeclaration) +
                              "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>"));
    // Not SOAP: no XML declaration.
    pb::UdpExchange(cap, {host, 63960}, {printer, 3702})
        .ClientSends(pb::Text("<soap:Envelope xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"/>"));
    // The devices profile over HTTP: the WSDAPI client with a SOAP content
    // type (its agent rule is weak: the content type names the request
    // SOAP), then a SOAP request of another client.
    pb::TcpConversation(cap, {host, 49700}, {printer, 5357})
        .Handshake()
        .ClientSends(pb::Text("POST /dev HTTP/1.1\r\nContent-Type: application/soap+xml\r\nUser-Agent: WSDAPI\r\n"
                              "Host: 192.168.1.40:5357\r\nContent-Length: 0\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 \r\nContent-Type: application/soap+xml\r\nServer: Microsoft-HTTPAPI/2.0\r\n"
                              "Content-Length: 0\r\n\r\n"))
        .ClientAcks()
        .Close();
    pb::TcpConversation(cap, {host, 49701}, {printer, 80})
        .Handshake()
        .ClientSends(pb::Text("POST /svc HTTP/1.1\r\nHost: 192.168.1.40\r\n"
                              "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: 0\r\n\r\n"))
        .ServerSends(pb::Text("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"))
        .ClientAcks()
        .Close();
  });
}
