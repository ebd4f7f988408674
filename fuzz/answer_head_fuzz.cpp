// Arbitrary bytes as the head of a camera's answer: a head that is taken holds its blank line,
// fits the limit, and announces a body no larger than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "answer_head.h"

using namespace camvoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const size_t head_size = config::answer_head_size(bytes);
    if (head_size > size) std::abort();
    for (std::string_view head : {bytes, bytes.substr(0, head_size)}) {
        if (const auto h = config::parse_answer_head(head)) {
            if (h->size != head.size() || h->size > config::kAnswerHeadLimit ||
                h->content_length > config::kAnswerBodyLimit || h->code < 1 || h->code > 4)
                std::abort();
        }
    }
    return 0;
}
