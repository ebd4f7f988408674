// The head of a camera's answer to a CGI request: only a complete 200 answer with a plain
// Content-Length and a Content-Type is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace camvoro::config {

// A head longer than this is not a camera's answer.
constexpr size_t kAnswerHeadLimit = 1024;
// Largest body taken from a camera.
constexpr uint64_t kAnswerBodyLimit = 16u << 20;

struct AnswerHead {
    int code = 0;  // HTTP_RES_TEXT, HTTP_RES_JPEG, HTTP_RES_BINARY or HTTP_RES_OTHER
    uint64_t content_length = 0;
    size_t size = 0;  // bytes of the head, the blank line included
};

// Length of the head at the start of bytes (up to and including "\r\n\r\n"), or 0 when the blank
// line has not arrived yet.
size_t answer_head_size(std::string_view bytes);

// Reads a complete head (status line, header lines and the blank line). Nothing when the status
// is not 200, Content-Length is missing, not plain digits or above kAnswerBodyLimit (or given
// twice with different values), Content-Type is missing, the body is sent in chunks, or the head
// is longer than kAnswerHeadLimit. Header names are compared without regard to case.
std::optional<AnswerHead> parse_answer_head(std::string_view head);

}  // namespace camvoro::config
