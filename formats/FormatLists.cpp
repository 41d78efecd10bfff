// format_lists TEMPLATE OUTPUT: the files that are not C++ but list formats
// (the bash completion, the file type, the desktop entry), made at build
// time from the table of formats, so that no second list is kept. It copies
// TEMPLATE to OUTPUT with these put in:
//   @EXTENSIONS@         every extension, each format's longest first:
//                        tnd|midi|mid|musicxml|xml|ly
//   @EXTENSION_GROUPS@   each format's extensions, one group a format:
//                        tnd midi|mid musicxml|xml ly
//   @PHRASE_MIME_TYPES@  the MIME types of the formats that hold a phrase,
//                        each ended by ";", as a desktop entry lists them
//   @ROW_MIME_TYPES@     the same of the formats a row is read from: those
//                        that hold a phrase or a score
//   @GLOBS TYPE@         a <glob pattern="*.EXT"/> line for each extension
//                        of the formats of MIME type TYPE, as indented as
//                        the placeholder (it stands alone on its line)
// A placeholder of another name, or a TYPE no format has, is refused.

#include "formats/Formats.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ExtensionsOf(const formats::Format& f)
{
    std::vector<std::string> extensions(f.extensions.begin(), f.extensions.end());
    std::stable_sort(extensions.begin(), extensions.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return extensions;
}

std::string Joined(const std::vector<std::string>& items, const char* gap)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : gap) + item;
    return text;
}

std::string Value(const std::string& name, const std::string& indent)
{
    std::vector<std::string> items;
    if (name == "EXTENSIONS") {
        for (const formats::Format& f : formats::AllFormats())
            for (const std::string& e : ExtensionsOf(f))
                items.push_back(e);
        return Joined(items, "|");
    }
    if (name == "EXTENSION_GROUPS") {
        for (const formats::Format& f : formats::AllFormats())
            items.push_back(Joined(ExtensionsOf(f), "|"));
        return Joined(items, " ");
    }
    if (name == "PHRASE_MIME_TYPES") {
        std::string types;
        for (const formats::Format* f : formats::PhraseReaders())
            types += std::string(f->mimeType) + ";";
        return types;
    }
    if (name == "ROW_MIME_TYPES") {
        std::string types;
        for (const formats::Format& f : formats::AllFormats())
            if (f.readPhrase != nullptr || f.readScore != nullptr)
                types += std::string(f.mimeType) + ";";
        return types;
    }
    if (name.starts_with("GLOBS ")) {
        const std::string type = name.substr(6);
        for (const formats::Format& f : formats::AllFormats())
            if (f.mimeType == type)
                for (const std::string_view e : f.extensions)
                    items.push_back("<glob pattern=\"*." + std::string(e) + "\"/>");
        if (items.empty())
            throw std::runtime_error("no format is of the MIME type \"" + type + "\"");
        return Joined(items, ("\n" + indent).c_str());
    }
    throw std::runtime_error("\"@" + name + "@\" names no list of formats");
}

// A placeholder is @ NAME [TYPE] @ without the spaces, NAME in capitals and
// underscores; every other @ (bash's "$@", ${list[@]}, *.@(a|b)) stays.
std::string Filled(const std::string& text)
{
    static const std::regex kPlaceholder(R"(@([A-Z][A-Z_]*(?: [^@\s]+)?)@)");
    std::string out;
    auto at = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
        const std::smatch& m = *it;
        const std::size_t open = static_cast<std::size_t>(m.position(0));
        const std::size_t newline = text.rfind('\n', open);
        const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
        out.append(at, m[0].first);
        out += Value(m[1].str(), text.substr(lineStart, open - lineStart));
        at = m[0].second;
    }
    return out.append(at, text.cend());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: format_lists TEMPLATE OUTPUT\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read it");
        std::ostringstream text;
        text << in.rdbuf();
        const std::string filled = Filled(text.str());
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << filled;
        out.close();
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "format_lists: %s: %s\n", argv[1], e.what());
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
