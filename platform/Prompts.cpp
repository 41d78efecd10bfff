#include "platform/Prompts.h"

namespace platform {

template class Service<Prompts, NoUserPrompts>;

ScriptedPrompts& ScriptedPrompts::Answer(bool yes)
{
    answers_.push_back(yes);
    return *this;
}

ScriptedPrompts& ScriptedPrompts::Choose(std::optional<std::string> fileName, int filterIndex)
{
    if (fileName)
        choices_.push_back(FileChoice{std::move(*fileName), filterIndex});
    else
        choices_.push_back(std::nullopt);
    return *this;
}

bool ScriptedPrompts::Confirm(const std::string& question)
{
    asked.push_back(question);
    if (answers_.empty())
        return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

std::optional<FileChoice> ScriptedPrompts::NextChoice(const char* kind, const FileDialogSetup& setup)
{
    asked.push_back(kind);
    dialogs.push_back(setup);
    if (choices_.empty())
        return std::nullopt;
    auto choice = std::move(choices_.front());
    choices_.pop_front();
    return choice;
}

std::optional<FileChoice> ScriptedPrompts::SaveFileName(const FileDialogSetup& setup)
{
    return NextChoice("dialog", setup);
}

std::optional<FileChoice> ScriptedPrompts::OpenFileName(const FileDialogSetup& setup)
{
    return NextChoice("open dialog", setup);
}

} // namespace platform
