// Receiving the answers to a request for a while.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "message.h"
#include "udp.h"

namespace camvoro::search {

enum class CollectEnd { time_up, stopped, receive_failed };

// Reads datagrams from the socket until the time is up or keep_going turns false (checked at
// least every 50 ms); each accepted answer goes to on_answer. Empty datagrams and would-block
// results are ignored; any other receive failure ends the wait.
CollectEnd collect_answers(
    SearchSocket &socket, std::chrono::steady_clock::duration how_long, AnswerRule rule,
    const std::function<void(const Answer &, const sockaddr_in &)> &on_answer,
    const std::atomic<bool> *keep_going = nullptr);

}  // namespace camvoro::search
