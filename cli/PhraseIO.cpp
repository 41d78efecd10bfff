#include "cli/PhraseIO.h"

#include "cli/Values.h"
#include "formats/Files.h"
#include "formats/ScoreChoice.h"
#include "phrase/PhraseScore.h"
#include "platform/FileIO.h"
#include "platform/Prompts.h"
#include "platform/Quoting.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cli {
namespace {

class CommandLinePrompts final : public platform::Prompts {
public:
    bool Confirm(const std::string&) override { return true; }
    std::optional<platform::FileChoice> SaveFileName(const platform::FileDialogSetup&) override { return {}; }
    std::optional<platform::FileChoice> OpenFileName(const platform::FileDialogSetup&) override { return {}; }
};

} // namespace

void FinishStandardOutput()
{
    errno = 0;
    if (std::fflush(stdout) != 0)
        throw platform::EInOutError("Cannot write to standard output: " + std::string(std::strerror(errno)) + ".");
    if (std::ferror(stdout))
        throw platform::EInOutError("Cannot write to standard output.");
}

void HoldStandardDescriptors()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

FileKind KindOf(const std::string& name, const std::string& role, const std::vector<const formats::Format*>& kinds,
                const std::string& dash)
{
    if (const formats::Format* f = formats::FormatOfName(name);
        f && std::find(kinds.begin(), kinds.end(), f) != kinds.end())
        return f->id;
    throw BadOption(role + " must be a " + formats::ExtensionsText(kinds) + " file (" + dash + "), not " +
                    platform::QuotedName(name) + ".");
}

std::vector<const formats::Format*> Readers()
{
    std::vector<const formats::Format*> readers;
    for (const formats::Format& f : formats::AllFormats())
        if (f.readPhrase || f.readScore)
            readers.push_back(&f);
    return readers;
}

Input::Input(const std::string& name)
{
    if (name != "-") {
        format_ = &formats::FormatOf(KindOf(name, "IN", Readers()));
        source_ = std::make_unique<formats::FileSource>(name);
        return;
    }
    auto in = std::make_unique<formats::StandardInput>();
    format_ = formats::InputFormatOfBytes(in->Peek(formats::kInputSniff));
    if (format_ == nullptr)
        formats::FailLoad(*in, "its first bytes name no format rsd reads");
    source_ = std::move(in);
}

void AnswerForTheCommandLine()
{
    static CommandLinePrompts prompts;
    platform::PromptService::Install(prompts);
}

LoadResult LoadPhrase(TMidiArray& phrase, const std::string& name, const TMidiImportOptions& options)
{
    LoadResult result;
    if (name != "-") {
        result.kind = KindOf(name, "IN", formats::PhraseReaders());
        formats::FileSource in(name);
        result.import = phrase.LoadFromSource(in, result.kind, options);
        return result;
    }
    // A file whose first bytes say its format is of that format; else the
    // one that has no such mark (a dump).
    formats::StandardInput in;
    const formats::Format* format = formats::PhraseFormatOfBytes(in.Peek(formats::LongestSignature()));
    if (format == nullptr)
        formats::FailLoad(in, "its first bytes name no format that holds a phrase");
    result.kind = format->id;
    result.import = phrase.LoadFromSource(in, result.kind, options);
    return result;
}

namespace {

// A score reader's remark, never dropped in silence.
void Say(const std::string& name, const std::string& summary)
{
    if (!summary.empty())
        std::fprintf(stderr, "rsd: %s: %s\n", name == "-" ? "standard input" : platform::PrintableName(name).c_str(),
                     summary.c_str());
}

score::Score ScoreOfLoadedPhrase(TMidiArray& phrase, const LoadResult& loaded, const std::string& name)
{
    Say(name, loaded.import.Summary());
    return phrase::ScoreOfPhrase(phrase, formats::QuantizeOptionsOf(loaded.import.Meta));
}

} // namespace

score::Score LoadScore(const std::string& name)
{
    if (name != "-") {
        std::vector<const formats::Format*> kinds = formats::ScoreReaders();
        for (const formats::Format* f : formats::PhraseReaders())
            if (std::find(kinds.begin(), kinds.end(), f) == kinds.end())
                kinds.push_back(f);
        KindOf(name, "SCORE", kinds, "or - for standard input");
    }
    Input in(name);
    if (in.Format().readScore) {
        std::string said;
        score::Score s = formats::ReadScoreOf(in.Source(), in.Format(), false, &said);
        Say(name, said);
        return s;
    }
    TMidiArray phrase(nullptr);
    LoadResult loaded;
    loaded.kind = in.Format().id;
    loaded.import = phrase.LoadFromSource(in.Source(), loaded.kind, {});
    return ScoreOfLoadedPhrase(phrase, loaded, name);
}

void SavePhrase(TMidiArray& phrase, const std::string& name, FileKind dashKind, const TMidiFileOptions& options)
{
    const bool toStandardOutput = name == "-";
    const formats::Format& f =
        formats::FormatOf(toStandardOutput ? dashKind : KindOf(name, "OUT", formats::PhraseWriters()));
    if (toStandardOutput) {
        formats::StandardOutput out;
        f.writePhrase(phrase::ViewOf(phrase), out, options, "standard output");
        out.Flush();
    } else {
        formats::FileSink out(name);
        f.writePhrase(phrase::ViewOf(phrase), out, options, formats::Quoted(name));
        out.Commit();
    }
}

} // namespace cli
