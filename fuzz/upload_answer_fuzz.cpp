// Arbitrary camera answers to an upload, judged as the tool judges them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char *>(data), size);
    const auto result = lenfind::judge_answer(answer);
    volatile size_t n = lenfind::outcome_message(result, lenfind::ImageKind::web_ui).size();
    (void)n;
    return 0;
}
