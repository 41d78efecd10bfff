#pragma once
// The program's prompts and error report, on Qt's message boxes and file
// dialogs.

#include "platform/ErrorReport.h"
#include "platform/Prompts.h"

namespace platform {

class QtPrompts final : public Prompts {
public:
    bool Confirm(const std::string& question) override;
    std::optional<FileChoice> SaveFileName(const FileDialogSetup& setup) override;
    std::optional<FileChoice> OpenFileName(const FileDialogSetup& setup) override;
};

// An uncaught error in a message box over the active window.
class MessageBoxErrorReport final : public ErrorReport {
public:
    void Show(const std::string& message) override;
};

// Installs QtPrompts and a message-box error report for the rest of the
// program. Needs a QApplication.
void InstallQtUserInterface();

} // namespace platform
