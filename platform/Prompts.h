#pragma once
// Questions to the user: a Yes/No confirmation and file dialogs to save and
// to open. The program answers through Qt's message box and file dialog
// (QtPrompts); tests answer from a script and see what was asked.

#include "platform/Service.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileDialogSetup {
    // "Description|*.ext" pairs, as one string; the first is selected.
    std::string filter;
    // Added by a save dialog to a name typed without an extension while the
    // first filter is selected; another filter adds its own "*.ext".
    std::string defaultExtension;
    // The save dialog asks itself before a chosen existing file is replaced.
    bool overwritePrompt = true;
    friend bool operator==(const FileDialogSetup&, const FileDialogSetup&) = default;
};

struct FileChoice {
    std::string fileName; // the system's bytes
    int filterIndex = 0;  // which pair of the filter was selected, from 0
    friend bool operator==(const FileChoice&, const FileChoice&) = default;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // True for Yes, false for No.
    virtual bool Confirm(const std::string& question) = 0;
    // The chosen file, or nothing when the user cancels.
    virtual std::optional<FileChoice> SaveFileName(const FileDialogSetup& setup) = 0;
    // An existing file, or nothing when the user cancels.
    virtual std::optional<FileChoice> OpenFileName(const FileDialogSetup& setup) = 0;
};

// Used when no one is there to answer: every question is answered No and
// every dialog is cancelled.
class NoUserPrompts final : public Prompts {
public:
    bool Confirm(const std::string&) override { return false; }
    std::optional<FileChoice> SaveFileName(const FileDialogSetup&) override { return std::nullopt; }
    std::optional<FileChoice> OpenFileName(const FileDialogSetup&) override { return std::nullopt; }
};

// Answers from a script and records what was asked. An unscripted
// question is answered No and an unscripted dialog is cancelled.
class ScriptedPrompts final : public Prompts {
public:
    ScriptedPrompts& Answer(bool yes);
    // The next dialog, save or open, returns fileName with filter filterIndex
    // selected; nothing cancels it.
    ScriptedPrompts& Choose(std::optional<std::string> fileName, int filterIndex = 0);

    bool Confirm(const std::string& question) override;
    std::optional<FileChoice> SaveFileName(const FileDialogSetup& setup) override;
    std::optional<FileChoice> OpenFileName(const FileDialogSetup& setup) override;

    // What was asked, in order: the question's text, "dialog" for a save
    // dialog or "open dialog".
    std::vector<std::string> asked;
    // The setup of every dialog, in order.
    std::vector<FileDialogSetup> dialogs;

private:
    std::optional<FileChoice> NextChoice(const char* kind, const FileDialogSetup& setup);

    std::deque<bool> answers_;
    std::deque<std::optional<FileChoice>> choices_;
};

// Who answers the questions. Fallback: NoUserPrompts; the program installs
// its Qt prompts.
using PromptService = Service<Prompts, NoUserPrompts>;
extern template class Service<Prompts, NoUserPrompts>;

} // namespace platform
