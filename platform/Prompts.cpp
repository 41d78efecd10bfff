#include "platform/Prompts.h"

namespace platform {

template class Service<Prompts, NoUserPrompts>;

ScriptedPrompts& ScriptedPrompts::Answer(bool yes)
{
    answers_.push_back(yes);
    return *this;
}

ScriptedPrompts& ScriptedPrompts::Choose(std::optional<std::string> fileName)
{
    choices_.push_back(std::move(fileName));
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

std::optional<std::string> ScriptedPrompts::SaveFileName(const SaveDialogSetup& setup)
{
    asked.push_back("dialog");
    dialogs.push_back(setup);
    if (choices_.empty())
        return std::nullopt;
    auto choice = std::move(choices_.front());
    choices_.pop_front();
    return choice;
}

} // namespace platform
