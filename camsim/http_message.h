// The camera's side of its HTTP interface, without sockets: the request head, the account a
// request carries, a multipart upload's file and the answers the camera writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camsim.h"

namespace camvoro::camsim {

struct HttpHead {
    std::string method;                                        // "GET", "POST", ...
    std::string target;                                        // path and query as sent
    std::string path;                                          // before '?'
    std::string query;                                         // after '?', still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    uint64_t content_length = 0;  // 0 when the head has no Content-Length

    // The first header of this name (compared without regard to case), or nothing.
    std::optional<std::string_view> header(std::string_view name) const;
};

// Parses a request head: the request line and the header lines, each ending in "\r\n", without
// the blank line. Nothing when it is not a well-formed HTTP/1.0 or 1.1 head or its Content-Length
// is not one plain decimal number.
std::optional<HttpHead> parse_head(std::string_view head);

// The value of name in a query such as "user=admin&pwd=", percent-decoded; nothing when the name
// is absent or its value is badly encoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// Standard Base64 with '=' padding; nothing on any other character or a wrong length.
std::optional<std::string> base64_decode(std::string_view text);

// The account a request carries: "Authorization: Basic ..." when present, otherwise user= and
// pwd= of the query string. Nothing when it carries none.
std::optional<Account> request_account(const HttpHead &head);

// The file of a multipart/form-data body of one part: the bytes between the part's headers and
// the closing boundary. Nothing when the body is not such a message.
std::optional<std::string_view> multipart_file(std::string_view content_type,
                                               std::string_view body);

// A whole answer: status line, Content-Type, Content-Length, "Connection: close" and the body.
// extra_headers: whole header lines ("Name: value\r\n") put before the blank line.
std::string http_answer(int status, std::string_view body,
                        std::string_view content_type = "text/plain",
                        std::string_view extra_headers = {});

}  // namespace camvoro::camsim
