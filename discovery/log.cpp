#include "log.h"

// Never assigned by the program: every log statement is skipped unless a
// logger is placed here.
std::shared_ptr<spdlog::logger> g_logger;
