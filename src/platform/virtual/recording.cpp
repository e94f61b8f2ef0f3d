// Recording of the show's calls and their trace lines.
#include "platform/virtual/recording.h"

#include <algorithm>
#include <cinttypes>

namespace dizirar8 {

// Selects kept calls by kind and turns a call into one line of text. trace_line picks the fields
// for the call's kind and formats them through number and colour, and TraceWriter::record writes
// the result to its file as each call arrives.
std::size_t Recording::count(Call::Kind kind) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [kind](const Call& c) { return c.kind == kind; }));
}

std::vector<Call> Recording::of_kind(Call::Kind kind) const {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [kind](const Call& c) { return c.kind == kind; });
    return out;
}

namespace {

// Numbers that reach the surface are 32-bit floats; nine significant digits give
// each one back exactly.
std::string number(float v) {
    char buf[32];
    // The longest result, such as -1.17549435e-38, has 15 characters, so the buffer has room to
    // spare.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

std::string colour(Rgb c) {
    char buf[8];
    // The mask keeps the text to six digits, which with the terminator fit the buffer: 0xff gives
    // 0000ff.
    std::snprintf(buf, sizeof buf, "%06" PRIx32, c & 0xffffffu);
    return buf;
}

}  // namespace

std::string trace_line(const Call& call) {
    using K = Call::Kind;
    const DrawCall& d = call.drawn;
    // Starts with a space because it is appended straight after the colour or fill of lines and
    // circles.
    const std::string pen = " " + std::to_string(d.pen.width) + " " + std::to_string(d.pen.style);
    switch (call.kind) {
        case K::Random:
            return "random " + number(call.value);
        case K::BackColor:
            return "backcolor " + colour(d.pen.color);
        case K::Line:
            return "line " + number(d.x1) + " " + number(d.y1) + " " + number(d.x2) + " " + number(d.y2) +
                   " " + colour(d.pen.color) + pen;
        case K::Circle:
            // An outlined circle says none where the fill would stand, so the width and style stay
            // the seventh and eighth words.
            return "circle " + number(d.x1) + " " + number(d.y1) + " " + number(d.r) + " " +
                   colour(d.pen.color) + " " + (d.fill ? colour(*d.fill) : std::string("none")) + pen;
        case K::PSet:
            return "pset " + number(d.x1) + " " + number(d.y1) + " " + colour(d.pen.color);
        case K::Pump:
            return "pump";
        case K::TimeOut:
            return "timeout";
        case K::WaitABit:
            return "waitabit";
        case K::Pause:
            return "pause";
        default:
            // Kinds without a case, such as Closed and SeedRandom, end here.
            return {};
    }
}

void TraceWriter::record(const Call& call) {
    const std::string line = trace_line(call);
    // Without this return, a call left out of the trace would leave a blank line.
    if (line.empty()) return;
    std::fputs(line.c_str(), m_out);
    std::fputc('\n', m_out);
}

}  // namespace dizirar8
