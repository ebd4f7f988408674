// Arbitrary datagrams on the search port, read by both programs' rules and as a request.
#include <cstddef>
#include <cstdint>

#include "search/message.h"
#include "search/name_text.h"

using namespace camvoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (auto rule : {search::AnswerRule::fields_present, search::AnswerRule::client_exact_65}) {
        if (auto a = search::read_answer(data, size, rule)) {
            volatile size_t n = search::decode_name(a->camera.name).size() + a->camera.id.size();
            (void)n;
        }
    }
    if (auto s = search::read_setnet_request(data, size)) {
        volatile size_t n = s->user.size();
        (void)n;
    }
    return 0;
}
