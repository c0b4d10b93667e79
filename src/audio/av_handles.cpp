/*
 * Lowers FFmpeg's process-wide log level to fatal messages, once for all callers and threads.
 */
#include "audio/av_handles.h"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace aircaster::av {

void quietLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace aircaster::av
