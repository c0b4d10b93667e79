#pragma once

namespace aircaster {

// How long one piece of stream or file data may take to reach a listener, in milliseconds; a
// listener that takes longer is dropped so that it cannot hold its sender.
inline constexpr int kListenerSendBudgetMs = 10000;

}  // namespace aircaster
