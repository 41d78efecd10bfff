#pragma once
// Questions to the user: a Yes/No confirmation and a save-file dialog. The
// program answers through Qt's message box and file dialog (QtPrompts);
// tests answer from a script and see what was asked.

#include "platform/Service.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SaveDialogSetup {
    // "Description|*.ext" pairs, as one string.
    std::string filter;
    // Added by the dialog to a name typed without an extension.
    std::string defaultExtension;
    // The dialog asks itself before a chosen existing file is replaced.
    bool overwritePrompt = true;
    friend bool operator==(const SaveDialogSetup&, const SaveDialogSetup&) = default;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // True for Yes, false for No.
    virtual bool Confirm(const std::string& question) = 0;
    // The chosen file name, or nothing when the user cancels.
    virtual std::optional<std::string> SaveFileName(const SaveDialogSetup& setup) = 0;
};

// Used when no one is there to answer: every question is answered No and
// every dialog is cancelled.
class NoUserPrompts final : public Prompts {
public:
    bool Confirm(const std::string&) override { return false; }
    std::optional<std::string> SaveFileName(const SaveDialogSetup&) override { return std::nullopt; }
};

// Answers from a script and records what was asked. An unscripted
// question is answered No and an unscripted dialog is cancelled.
class ScriptedPrompts final : public Prompts {
public:
    ScriptedPrompts& Answer(bool yes);
    ScriptedPrompts& Choose(std::optional<std::string> fileName);

    bool Confirm(const std::string& question) override;
    std::optional<std::string> SaveFileName(const SaveDialogSetup& setup) override;

    // What was asked, in order: the question's text, or "dialog".
    std::vector<std::string> asked;
    std::vector<SaveDialogSetup> dialogs;

private:
    std::deque<bool> answers_;
    std::deque<std::optional<std::string>> choices_;
};

// Who answers the questions. Fallback: NoUserPrompts; the program installs
// its Qt prompts.
using PromptService = Service<Prompts, NoUserPrompts>;
extern template class Service<Prompts, NoUserPrompts>;

} // namespace platform
