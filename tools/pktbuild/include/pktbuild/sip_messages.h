// SIP messages and SDP bodies for the sip plug-in's tests and captures.
#pragma once

#include <string>

namespace siptest {

// An SDP answer or offer: one session-level c= line and one m= line per
// media ("audio 49170 RTP/AVP 0").
inline std::string Sdp(const std::string& address, const std::string& media, const std::string& more = "") {
  std::string s = "v=0\r\no=- 2890844526 2890844526 IN IP4 " + address + "\r\ns=-\r\nc=IN IP4 " + address +
                  "\r\nt=0 0\r\n";
  std::string::size_type start = 0;
  while (start < media.size()) {
    std::string::size_type end = media.find('|', start);
    if (end == std::string::npos) end = media.size();
    s += "m=" + media.substr(start, end - start) + "\r\n";
    start = end + 1;
  }
  return s + more;
}

struct Sip {
  std::string from = "<sip:alice@example.org>;tag=1928301774";
  std::string to = "<sip:bob@example.com>";
  std::string call_id = "a84b4c76e66710@pc33.example.org";
  std::string user_agent;
  std::string content_type = "application/sdp";
  bool length = true;  // a Content-Length header

  std::string Request(const std::string& method, const std::string& uri, int cseq, const std::string& body) const {
    return Head(method + " " + uri + " SIP/2.0", method, cseq, body) + body;
  }
  std::string Response(const std::string& status, const std::string& method, int cseq,
                       const std::string& body) const {
    return Head("SIP/2.0 " + status, method, cseq, body) + body;
  }

 private:
  std::string Head(const std::string& start, const std::string& method, int cseq, const std::string& body) const {
    std::string h = start + "\r\nVia: SIP/2.0/UDP pc33.example.org;branch=z9hG4bK776asdhds\r\nMax-Forwards: 70\r\n";
    h += "To: " + to + "\r\nFrom: " + from + "\r\nCall-ID: " + call_id + "\r\nCSeq: " + std::to_string(cseq) + " " +
         method + "\r\nContact: <sip:alice@pc33.example.org>\r\n";
    if (!user_agent.empty()) h += "User-Agent: " + user_agent + "\r\n";
    if (!body.empty()) h += "Content-Type: " + content_type + "\r\n";
    if (length) h += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return h + "\r\n";
  }
};

}  // namespace siptest
