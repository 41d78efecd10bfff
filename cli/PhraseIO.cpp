#include "cli/PhraseIO.h"

#include "cli/Values.h"
#include "platform/FileIO.h"
#include "platform/Prompts.h"

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace rsd {
namespace {

class CommandLinePrompts final : public platform::Prompts {
public:
    bool Confirm(const std::string&) override { return true; }
    std::optional<platform::FileChoice> SaveFileName(const platform::FileDialogSetup&) override { return {}; }
    std::optional<platform::FileChoice> OpenFileName(const platform::FileDialogSetup&) override { return {}; }
};

// The component takes the name "prompt" as a request for a dialog; on a
// command line it is a file like any other.
std::string AsFile(const std::string& name) { return name == "prompt" ? "./prompt" : name; }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// A folder of our own for standard input and output passing through files.
std::string TemporaryFolder(QTemporaryDir& folder)
{
    if (!folder.isValid())
        throw platform::EInOutError("Cannot make a temporary folder: " + folder.errorString().toStdString());
    return folder.path().toStdString();
}

// Errors about the temporary file speak of standard input instead.
[[noreturn]] void RethrowAsStandardInput(const platform::EInOutError& e, const std::string& temporary)
{
    std::string message = e.what();
    for (auto at = message.find(Quoted(temporary)); at != std::string::npos; at = message.find(Quoted(temporary)))
        message.replace(at, temporary.size() + 2, "standard input");
    if (dynamic_cast<const platform::EFileFormatError*>(&e) != nullptr)
        throw platform::EFileFormatError(message);
    throw platform::EInOutError(message);
}

void Load(TMidiArray& phrase, const std::string& name, FileKind kind)
{
    if (kind == FileKind::Midi)
        phrase.LoadFromMidiFile(name);
    else
        phrase.LoadFromFile(name);
}

void Save(TMidiArray& phrase, const std::string& name, FileKind kind)
{
    if (kind == FileKind::Midi)
        phrase.SaveToMidiFile(name);
    else
        phrase.SaveToFile(name);
}

} // namespace

void WriteToStandardOutput(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw platform::EInOutError("Cannot write to standard output: " + std::string(std::strerror(errno)) + ".");
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

FileKind KindOf(const std::string& name, const std::string& role)
{
    if (const auto kind = phrase::PhraseFileKindOf(name))
        return *kind;
    throw BadOption(role + " must be a .tnd, .mid or .midi file (or - where it may be), not \"" + name + "\".");
}

void AnswerForTheCommandLine()
{
    static CommandLinePrompts prompts;
    platform::PromptService::Install(prompts);
}

FileKind LoadPhrase(TMidiArray& phrase, const std::string& name)
{
    if (name != "-") {
        const FileKind kind = KindOf(name, "IN");
        Load(phrase, AsFile(name), kind);
        return kind;
    }
    const std::string bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad())
        throw platform::EInOutError("Cannot read standard input.");
    const FileKind kind = bytes.compare(0, 4, "MThd") == 0 ? FileKind::Midi : FileKind::Dump;
    QTemporaryDir folder;
    const std::string temporary = TemporaryFolder(folder) + "/in";
    platform::WriteFile(temporary, bytes.data(), bytes.size());
    try {
        Load(phrase, temporary, kind);
    } catch (const platform::EInOutError& e) {
        RethrowAsStandardInput(e, temporary);
    }
    return kind;
}

void SavePhrase(TMidiArray& phrase, const std::string& name, FileKind dashKind)
{
    if (name != "-") {
        Save(phrase, AsFile(name), KindOf(name, "OUT"));
        return;
    }
    QTemporaryDir folder;
    const std::string temporary = TemporaryFolder(folder) + "/out";
    Save(phrase, temporary, dashKind);
    const std::vector<unsigned char> bytes = platform::FileReader(temporary).ReadAll();
    WriteToStandardOutput(bytes.data(), bytes.size());
}

} // namespace rsd
