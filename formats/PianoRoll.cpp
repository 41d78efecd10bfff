#include "formats/PianoRoll.h"

#include "platform/Quoting.h"
#include "theory/Pitch.h"
#include "theory/PitchNames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace formats {
namespace {

constexpr int kPlotWidth = 960;
constexpr int kLeft = 44, kRight = 16, kTop = 34, kBottom = 26;
constexpr double kMinGridPixels = 64;
// From a line of 11-pixel text's middle to its baseline.
constexpr double kMiddleToBaseline = 4;

struct Layout {
    int lowNote = 0, highNote = 0; // rows, bottom to top
    int rowHeight = 0;
    double pixelsPerSecond = 0;
    int plotHeight = 0;
    int width = 0, height = 0;

    double X(double seconds) const { return kLeft + seconds * pixelsPerSecond; }
    int RowTop(int note) const { return kTop + (highNote - note) * rowHeight; }
};

Layout LayOut(const PianoRoll& roll)
{
    Layout l;
    int low = 60, high = 71; // an empty phrase shows one octave
    if (!roll.notes.empty()) {
        const auto [lo, hi] = std::minmax_element(roll.notes.begin(), roll.notes.end(),
                                                  [](const RollNote& a, const RollNote& b) { return a.note < b.note; });
        low = std::clamp(lo->note, 0, 127);
        high = std::clamp(hi->note, 0, 127);
    }
    // A row of room above and below, and at least an octave in all.
    low -= 1;
    high += 1;
    while (high - low + 1 < 14) {
        low -= 1;
        high += 1;
    }
    l.lowNote = std::max(low, 0);
    l.highNote = std::min(high, 127);
    const int rows = l.highNote - l.lowNote + 1;
    l.rowHeight = std::clamp(480 / rows, 4, 16);
    l.plotHeight = rows * l.rowHeight;
    l.pixelsPerSecond = kPlotWidth / std::max(roll.length, 1e-3);
    l.width = kLeft + kPlotWidth + kRight;
    l.height = kTop + l.plotHeight + kBottom;
    return l;
}

struct Colour {
    int r, g, b;
};

// Light for soft, dark for loud.
Colour Shade(int velocity)
{
    const double t = std::clamp(velocity, 1, 127) / 127.0;
    const auto mix = [t](int soft, int loud) { return static_cast<int>(std::lround(soft + (loud - soft) * t)); };
    return {mix(198, 8), mix(219, 48), mix(239, 107)};
}

bool BlackKey(int note)
{
    switch (theory::ClassOfNote(note)) { // 0 = C
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

double GridStep(double pixelsPerSecond)
{
    for (double step : {0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0})
        if (step * pixelsPerSecond >= kMinGridPixels)
            return step;
    return 3600.0;
}

// A coordinate to the hundredth of a pixel, without trailing zeros.
std::string N(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string Fill(Colour c)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

class Svg {
public:
    void Rect(double x, double y, double w, double h, Colour fill)
    {
        text += "<rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" + N(h) + "\" fill=\"" +
                Fill(fill) + "\"/>\n";
    }
    // A line one pixel wide, on the pixels right of and below the points
    // given (as a painter without antialiasing draws it), not across two.
    void Line(double x1, double y1, double x2, double y2, Colour stroke)
    {
        text += "<line x1=\"" + N(x1 + 0.5) + "\" y1=\"" + N(y1 + 0.5) + "\" x2=\"" + N(x2 + 0.5) + "\" y2=\"" +
                N(y2 + 0.5) +
                "\" stroke=\"" + Fill(stroke) + "\"/>\n";
    }
    // Text on a line whose middle is at y; anchor start, middle or end at x.
    void Text(double x, double y, const char* anchor, Colour fill, std::string_view words)
    {
        text += "<text x=\"" + N(x) + "\" y=\"" + N(y + kMiddleToBaseline) + "\" text-anchor=\"" + anchor +
                "\" fill=\"" + Fill(fill) + "\">" + Escaped(words) + "</text>\n";
    }
    std::string text;
};

constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kLabel{80, 80, 80};

} // namespace

std::string PianoRollSvg(const PianoRoll& roll, std::string_view title)
{
    const Layout l = LayOut(roll);
    char figures[64];
    std::snprintf(figures, sizeof figures, ": %zu notes, %.1f s", roll.notes.size(), roll.length);
    const std::string heading = platform::PrintableName(title) + figures;

    Svg svg;
    svg.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
               std::to_string(l.width) + "\" height=\"" + std::to_string(l.height) + "\" viewBox=\"0 0 " +
               std::to_string(l.width) + " " + std::to_string(l.height) +
               "\" font-family=\"sans-serif\" font-size=\"11\">\n"
               "<title>" +
               Escaped(heading) +
               "</title>\n"
               "<desc>Piano roll: time across, pitch up, darker the louder</desc>\n";
    svg.Rect(0, 0, l.width, l.height, kWhite);

    // Rows: the black keys shaded, a line under every C, named.
    for (int note = l.lowNote; note <= l.highNote; ++note) {
        const int top = l.RowTop(note);
        if (BlackKey(note))
            svg.Rect(kLeft, top, kPlotWidth, l.rowHeight, {240, 240, 240});
        if (theory::ClassOfNote(note) == 0) {
            svg.Line(kLeft, top + l.rowHeight, kLeft + kPlotWidth, top + l.rowHeight, {190, 190, 190});
            svg.Text(kLeft - 6, top + l.rowHeight / 2.0, "end", kLabel, theory::NoteName(note));
        }
    }

    // Time: a line and a label every step.
    const double step = GridStep(l.pixelsPerSecond);
    const int bottom = kTop + l.plotHeight;
    for (int i = 0; i * step <= roll.length + 1e-9; ++i) {
        const double x = l.X(i * step);
        svg.Line(x, kTop, x, bottom, {220, 220, 220});
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g s", i * step);
        svg.Text(x, bottom + 12, "middle", kLabel, seconds);
    }

    // The notes, a pixel apart where one follows another.
    for (const RollNote& bar : roll.notes) {
        const int note = std::clamp(bar.note, 0, 127);
        const double x = l.X(bar.start);
        const double width = std::max(1.0, l.X(bar.end) - x - 1);
        svg.Rect(x, l.RowTop(note) + 1, width, l.rowHeight - 2, Shade(bar.velocity));
    }

    svg.text += "<rect x=\"" + N(kLeft + 0.5) + "\" y=\"" + N(kTop + 0.5) + "\" width=\"" + N(kPlotWidth) +
                "\" height=\"" + N(l.plotHeight) + "\" fill=\"none\" stroke=\"#787878\"/>\n";

    // Heading and the key to the shades.
    svg.Text(kLeft, 17, "start", kBlack, heading);
    const int keyLeft = kLeft + kPlotWidth - 150;
    svg.Text(keyLeft - 6, 17, "end", kBlack, "velocity 1");
    for (int i = 0; i < 120; ++i)
        svg.Rect(keyLeft + i, 11, 1, 12, Shade(1 + i * 126 / 119));
    svg.Text(keyLeft + 124, 17, "start", kBlack, "127");
    svg.text += "</svg>\n";
    return svg.text;
}

} // namespace formats
