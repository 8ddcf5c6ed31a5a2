#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

// The process-wide logger of the log statements. Empty, and the program never
// sets it, so the statements write nothing unless a logger is placed here.
extern std::shared_ptr<spdlog::logger> g_logger;

// The part of `path` after the last '/', else after the last '\\', else all of it.
constexpr const char* sourceFileName(const char* path)
{
    const char* afterSlash = nullptr;
    const char* afterBackslash = nullptr;
    for (const char* p = path; *p; ++p) {
        if (*p == '/')
            afterSlash = p + 1;
        else if (*p == '\\')
            afterBackslash = p + 1;
    }
    return afterSlash ? afterSlash : afterBackslash ? afterBackslash : path;
}

// The function field of a statement: the plain name as __func__ gives it,
// except that a lambda's call operator is written "operator ()".
constexpr const char* logFunctionField(const char* function)
{
    return std::string_view(function) == "operator()" ? "operator ()" : function;
}

// A log statement: "[file:line] function - " and the message. While g_logger
// is empty nothing is read, converted or formatted: the arguments are not evaluated.
#define CORVANEL_LOG_IN(function, level, format, ...)                                                                  \
    do {                                                                                                               \
        if (const std::shared_ptr<spdlog::logger> corvanelLogger_ = g_logger) {                                        \
            corvanelLogger_->log(spdlog::source_loc {}, level, "[{}:{}] {} - " format, sourceFileName(__FILE__),       \
                __LINE__, function, ##__VA_ARGS__);                                                                    \
            corvanelLogger_->flush();                                                                                  \
        }                                                                                                              \
    } while (false)

#define CORVANEL_LOG(level, format, ...) CORVANEL_LOG_IN(logFunctionField(__func__), level, format, ##__VA_ARGS__)
#define LOG_INFO(format, ...) CORVANEL_LOG(spdlog::level::info, format, ##__VA_ARGS__)
#define LOG_ERROR(format, ...) CORVANEL_LOG(spdlog::level::err, format, ##__VA_ARGS__)
