#include "platform/ErrorReport.h"

#include <cstdio>

namespace platform {
namespace {

ErrorReporter& Reporter()
{
    static ErrorReporter reporter;
    return reporter;
}

} // namespace

void ReportError(const std::string& message) noexcept
{
    try {
        if (Reporter()) {
            Reporter()(message);
            return;
        }
    } catch (...) {
        // A failing reporter must not take the event loop down with it.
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

ErrorReporter SetErrorReporter(ErrorReporter reporter)
{
    ErrorReporter previous = std::move(Reporter());
    Reporter() = std::move(reporter);
    return previous;
}

} // namespace platform
