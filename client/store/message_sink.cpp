/*
 * Supplies the default MessageSink: one StderrSink, built on first call as a function-local
 * static, that prints each box as one "caption: text" line on standard error.
 */
#include "store/message_sink.h"

#include <cstdio>

namespace camvoro::store {
namespace {

class StderrSink final : public MessageSink {
  public:
    void show(const std::string &text, const std::string &caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

}  // namespace

MessageSink &stderr_message_sink() {
    static StderrSink sink;
    return sink;
}

}  // namespace camvoro::store
