// Recording of the show's calls and their trace lines.
#include "surface/recording.h"

#include <algorithm>
#include <cinttypes>

namespace dizirar8 {

// Turns surface calls into Call records, filters recorded calls by kind and writes them as text,
// one line per call. RecordingSurface notes each drawing call and then forwards it to its target
// surface if there is one, so recording works with or without a picture. trace_line defines the
// text format, and TraceWriter writes its result to a stream.
std::size_t Recording::count(Call::Kind kind) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [kind](const Call& c) { return c.kind == kind; }));
}

// Returns copies in the order they were recorded, so changing the result leaves the recording as
// it was.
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
    // 0.1f comes out as 0.100000001. The longest results, with sign and exponent, stay well within
    // the buffer.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

std::string colour(Rgb c) {
    char buf[8];
    // The mask keeps the text to six digits, which with the closing zero fit the buffer; 0x80
    // becomes 000080.
    std::snprintf(buf, sizeof buf, "%06" PRIx32, c & 0xffffffu);
    return buf;
}

}  // namespace

std::string trace_line(const Call& call) {
    using K = Call::Kind;
    // Width comes before style, and both end the line and circle entries: a solid black line of
    // width 1 from (0, 0) to (10, 5) ends in "000000 1 " and the style number.
    const std::string pen = " " + std::to_string(call.width) + " " + std::to_string(call.style);
    switch (call.kind) {
        case K::Random:
            return "random " + number(call.value);
        case K::BackColor:
            return "backcolor " + colour(call.color);
        case K::Line:
            return "line " + number(call.x1) + " " + number(call.y1) + " " + number(call.x2) + " " +
                   number(call.y2) + " " + colour(call.color) + pen;
        case K::Circle:
            // The fill always takes one field, "none" when absent, so the pen's fields keep their
            // position.
            return "circle " + number(call.x1) + " " + number(call.y1) + " " + number(call.r) + " " +
                   colour(call.color) + " " + (call.fill ? colour(*call.fill) : std::string("none")) + pen;
        case K::PSet:
            return "pset " + number(call.x1) + " " + number(call.y1) + " " + colour(call.color);
        case K::Pump:
            return "pump";
        case K::TimeOut:
            return "timeout";
        case K::WaitABit:
            return "waitabit";
        case K::Pause:
            return "pause";
        default:
            // An empty result marks a kind that has no trace line; TraceWriter skips it rather
            // than writing a blank line.
            return {};
    }
}

void TraceWriter::record(const Call& call) {
    const std::string line = trace_line(call);
    if (line.empty()) return;
    std::fputs(line.c_str(), m_out);
    std::fputc('\n', m_out);
}

void RecordingSurface::clear(Rgb color) {
    // Noted before it is forwarded, so the record is made even when there is no target.
    note(Call{.kind = Call::Kind::BackColor, .color = color});
    if (Surface* s = target()) s->clear(color);
}

void RecordingSurface::line(float x1, float y1, float x2, float y2, const Pen& pen) {
    note(Call{.kind = Call::Kind::Line,
              .x1 = x1,
              .y1 = y1,
              .x2 = x2,
              .y2 = y2,
              .color = pen.color,
              .width = pen.width,
              .style = pen.style});
    if (Surface* s = target()) s->line(x1, y1, x2, y2, pen);
}

void RecordingSurface::circle(float x, float y, float r, const Pen& pen, std::optional<Rgb> fill) {
    // The centre goes into x1 and y1, where trace_line reads it; x2 and y2 are left at their
    // defaults.
    note(Call{.kind = Call::Kind::Circle,
              .x1 = x,
              .y1 = y,
              .r = r,
              .color = pen.color,
              .fill = fill,
              .width = pen.width,
              .style = pen.style});
    if (Surface* s = target()) s->circle(x, y, r, pen, fill);
}

void RecordingSurface::point(float x, float y, Rgb color) {
    note(Call{.kind = Call::Kind::PSet, .x1 = x, .y1 = y, .color = color});
    if (Surface* s = target()) s->point(x, y, color);
}

}  // namespace dizirar8
