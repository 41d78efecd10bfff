#pragma once
// The default error report: where an error that no caller caught ends up
// (an exception leaving a timer event, a click handler, ...). The program
// installs a message box; the fallback writes the message to stderr.

#include <exception>
#include <functional>
#include <string>

namespace platform {

using ErrorReporter = std::function<void(const std::string& message)>;

// Reports the exception currently being handled. Call only from a catch block.
// Never throws: an error raised by the reporter itself is swallowed.
void ReportCurrentException() noexcept;

void ReportError(const std::string& message) noexcept;

// Installs a reporter and returns the previous one. An empty reporter
// restores the stderr fallback.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

// Installs a reporter for the lifetime of the scope (tests).
class ErrorReporterScope {
public:
    explicit ErrorReporterScope(ErrorReporter reporter) : previous_(SetErrorReporter(std::move(reporter))) {}
    ~ErrorReporterScope() { SetErrorReporter(std::move(previous_)); }
    ErrorReporterScope(const ErrorReporterScope&) = delete;
    ErrorReporterScope& operator=(const ErrorReporterScope&) = delete;

private:
    ErrorReporter previous_;
};

} // namespace platform
