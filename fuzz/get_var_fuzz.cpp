// Arbitrary bytes as a camera's text answer, read for names the pages ask for (taken from the
// input's first byte so that the fuzzer can reach names it wrote itself): a value never runs
// beyond the text and a copied string always ends inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cgi_text.h"
#include "http_client.h"
#include "network_pages.h"
#include "page.h"

using namespace camvoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t name_length = data[0] % 16;
    if (size < 1 + name_length) return 0;
    const std::string name(reinterpret_cast<const char *>(data + 1), name_length);
    const std::string_view text(reinterpret_cast<const char *>(data + 1 + name_length),
                                size - 1 - name_length);

    config::AssignmentReader reader(text);
    while (const auto a = reader.next()) {
        if (a->value.data() < text.data() ||
            a->value.data() + a->value.size() > text.data() + text.size())
            std::abort();
    }
    for (const std::string &n : {name, std::string("var ip"), std::string("ap_ssid[0]")}) {
        char out[20];
        std::memset(out, 'x', sizeof out);
        if (config::get_var(n, sizeof out, text, out) &&
            std::memchr(out, '\0', sizeof out) == nullptr)
            std::abort();
        (void)config::get_var_int(n, text);
        (void)config::get_var_string(n, text, 40);
    }
    // Every page reads the same text without harm and builds its set.
    for (const std::string &page_name : config::page_names()) {
        auto page = config::make_page(page_name);
        const std::string copy(text);
        page->refresh(config::HTTP_RES_TEXT, copy.c_str(), copy.size());
        (void)page->build_set();
    }
    (void)config::read_scan_result(text);
    return 0;
}
