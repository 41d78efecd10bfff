#pragma once
// MuseScore 3's own files (.mscx) written by hand, for mscore3 to make its
// MusicXML and MIDI of: scores as MuseScore writes them, for the readers'
// tests and the round trips through MuseScore.

#include <string>
#include <vector>

namespace testing_support {

struct MuseScorePart {
    std::string name = "Piano";
    int program = 0;
    int staves = 1; // a second staff is in the bass clef
};

// A score of `parts`, their staves numbered on from 1 in order; `staves`
// holds each staff's <Staff id="N"> element with its measures. `meta`
// holds <metaTag> elements (workTitle, composer).
inline std::string MuseScoreFile(const std::vector<MuseScorePart>& parts, const std::string& staves,
                                 const std::string& meta = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<museScore version=\"3.01\"><Score>"
                       "<Division>480</Division>" +
                       meta;
    int id = 1;
    for (const MuseScorePart& p : parts) {
        text += "<Part>";
        for (int s = 1; s <= p.staves; ++s, ++id)
            text += "<Staff id=\"" + std::to_string(id) + "\"><StaffType group=\"pitched\"><name>stdNormal</name>"
                    "</StaffType>" +
                    std::string(s == 2 ? "<defaultClef>F</defaultClef>" : "") + "</Staff>";
        text += "<trackName>" + p.name + "</trackName><Instrument><longName>" + p.name + "</longName><trackName>" +
                p.name + "</trackName><Channel><program value=\"" + std::to_string(p.program) +
                "\"/></Channel></Instrument></Part>";
    }
    return text + staves + "</Score></museScore>\n";
}

// A chord (or note) of one pitch, `inside` its <Note>, `before` its value.
inline std::string MsChord(const char* type, int pitch, const std::string& inside = "", const std::string& before = "")
{
    return "<Chord>" + before + "<durationType>" + type + "</durationType><Note>" + inside + "<pitch>" +
           std::to_string(pitch) + "</pitch></Note></Chord>";
}

inline std::string MsRest(const char* type)
{
    return "<Rest><durationType>" + std::string(type) + "</durationType></Rest>";
}

} // namespace testing_support
