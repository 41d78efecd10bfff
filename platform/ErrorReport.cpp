#include "platform/ErrorReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace platform {

template class Service<ErrorReport, StderrErrorReport>;

void StderrErrorReport::Show(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

void ReportError(const std::string& message) noexcept
{
    try {
        ErrorReportService::Current().Show(message);
        return;
    } catch (...) {
        // A failing report must not take the event loop down with it.
    }
    std::fprintf(stderr, "%s\n", message.c_str());
}

void ReportCurrentException() noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        ReportError(e.what());
    } catch (...) {
        ReportError("Unknown error");
    }
}

void ReportDebug(const std::string& message) noexcept
{
    // Read once: the environment is not safe to read while another thread
    // may change it, and the switch is meant for a whole run.
    static const bool enabled = [] {
        const char* value = std::getenv("RSD_DEBUG");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    if (enabled)
        std::fprintf(stderr, "rsd: %s\n", message.c_str());
}

} // namespace platform
