// Where the store's message boxes go. The boxes are plain system message boxes with an OK
// button, owned by no window; the UI layer plugs its own sink in, tests use a recording one, and
// the default prints to standard error.
#pragma once

#include <string>

namespace camvoro::store {

inline constexpr char kMessageBoxCaption[] = "Camvoro";

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Shows one box and returns when it is dismissed. May be called from any thread, never while
    // a store lock is held.
    virtual void show(const std::string &text, const std::string &caption) = 0;
};

// The default sink: one line "caption: text" on standard error.
MessageSink &stderr_message_sink();

}  // namespace camvoro::store
