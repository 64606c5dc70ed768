// Small helpers that the plugins' command handlers share.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/invoke.h"
#include "framework/plugin.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

// Posts work to the main thread, as PluginContext::post_to_main does.
using MainPoster = std::function<void(std::function<void()>)>;

inline constexpr std::string_view kMainDroppedText =
    "the main thread dropped the command before answering";
inline constexpr std::string_view kNoMainLoopText =
    "the command needs the main loop to answer and none is running";

// For a pool handler that needs the main thread (a dialog, a menu's icons):
// runs `start` there and waits for the outcome it hands to its completion,
// which may come then or later, once, from any thread. Without a pool the
// handler runs on the calling thread, the main thread: `start` runs inline
// and an outcome that does not come at once fails the call instead of
// waiting for a loop that cannot turn meanwhile. `start` and its completion
// must hold nothing of the caller's by reference: the wait may end first.
template <typename T>
Result<T> wait_for_main(const Invoke& call, const MainPoster& post_to_main,
                        std::function<void(std::function<void(Result<T>)>)> start) {
  std::future<Result<T>> future;
  std::function<void()> run;
  {
    // Only the work and its completion hold the promise: when both are
    // dropped unanswered the wait ends with a broken promise.
    auto promise = std::make_shared<std::promise<Result<T>>>();
    future = promise->get_future();
    run = [promise, start = std::move(start)] {
      auto settled = std::make_shared<std::atomic<bool>>(false);
      try {
        start([promise, settled](Result<T> outcome) {
          if (!settled->exchange(true)) promise->set_value(std::move(outcome));
        });
      } catch (...) {
        if (!settled->exchange(true)) promise->set_exception(std::current_exception());
      }
    };
  }
  if (!call.app.runtime) {
    run();
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return make_error(std::string(kNoMainLoopText));
  } else {
    if (!post_to_main) return make_error(std::string(kNoMainLoopText));
    post_to_main(std::move(run));
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return make_error(std::string(kMainDroppedText));
  }
}

}  // namespace orvanel::framework::plugins
