#pragma once
// The default error report: where an error that no caller caught ends up
// (an exception leaving a timer event, a click handler, ...). The program
// installs a message box; the fallback writes the message to stderr.
//
// Beside it, a debug channel for what a user needs to diagnose a silent
// failure (a device that did not open, a sound library's own complaint).

#include "platform/Service.h"

#include <functional>
#include <string>

namespace platform {

class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    // Shows one error to the user. Called on the UI thread.
    virtual void Show(const std::string& message) = 0;
};

class StderrErrorReport final : public ErrorReport {
public:
    void Show(const std::string& message) override;
};

// A report made of a function (tests, small programs).
class FunctionErrorReport final : public ErrorReport {
public:
    explicit FunctionErrorReport(std::function<void(const std::string&)> show) : show_(std::move(show)) {}
    void Show(const std::string& message) override { show_(message); }

private:
    std::function<void(const std::string&)> show_;
};

// Where uncaught errors are shown. Fallback: StderrErrorReport.
using ErrorReportService = Service<ErrorReport, StderrErrorReport>;
extern template class Service<ErrorReport, StderrErrorReport>;

// Shows the message through the current report. Never throws: when the
// report itself fails, the message goes to stderr.
void ReportError(const std::string& message) noexcept;

// Reports the exception currently being handled. Call only from a catch block.
void ReportCurrentException() noexcept;

// The debug channel: one line to stderr, prefixed "rsd: ", when the
// environment variable RSD_DEBUG is set to anything but "" or "0"; nothing
// otherwise. Safe from any thread (sound libraries call it from theirs).
void ReportDebug(const std::string& message) noexcept;

} // namespace platform
