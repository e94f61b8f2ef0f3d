// Quoting values from outside for messages.
#include "platform/message_text.h"

#include <cstdio>

namespace dizirar8 {

namespace {

// The length of the UTF-8 sequence at the start of `text` that is a printable
// character (no C1 control), or 0.
std::size_t printable_utf8(std::string_view text) {
    // Plain char may be signed, which would break the range checks below. The text must not be
    // empty, as its first byte is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    // 0xc0 and 0xc1 could only begin overlong forms, and leads above 0xf4 only codes past
    // U+10FFFF, so both fall through to 0.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // Indexed by length, the smallest code that needs that many bytes: e0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    if (code >= 0x80 && code <= 0x9f) return 0;
    return length;
}

}  // namespace

std::string shown_value(std::string_view value) {
    std::string escaped;
    // An empty value counts as not plain, so it shows as a pair of quotes instead of vanishing
    // from the message.
    bool plain = !value.empty();
    bool cut = false;
    for (std::size_t i = 0; i < value.size();) {
        // One character or one escape at a time, so that a cut never splits one.
        std::string piece;
        const auto c = static_cast<unsigned char>(value[i]);
        if (const std::size_t length = c >= 0x80 ? printable_utf8(value.substr(i)) : 0; length != 0) {
            piece = value.substr(i, length);
            i += length;
        } else {
            // A high byte that starts no printable sequence is consumed alone and escaped as hex;
            // the scan resumes at the very next byte.
            ++i;
            if (c > 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '\'') {
                piece = static_cast<char>(c);
            } else {
                plain = false;
                switch (c) {
                    case '"':
                        piece = "\\\"";
                        break;
                    case '\\':
                        piece = "\\\\";
                        break;
                    case '\n':
                        piece = "\\n";
                        break;
                    case '\t':
                        piece = "\\t";
                        break;
                    case '\r':
                        piece = "\\r";
                        break;
                    // These need no escape inside double quotes, but plain is already false, so
                    // they still force the quotes.
                    case ' ':
                    case '\'':
                        piece = static_cast<char>(c);
                        break;
                    default: {
                        char hex[5];
                        std::snprintf(hex, sizeof hex, "\\x%02x", c);
                        piece = hex;
                    }
                }
            }
        }
        // Tested before appending, so the limit holds for the escaped text without the outer
        // quotes and dots. With 79 bytes held, a two-byte \n ends the loop, while a single letter
        // still fits.
        if (escaped.size() + piece.size() > kShownValueMost) {
            cut = true;
            break;
        }
        escaped += piece;
    }
    if (cut) return "\"" + escaped + "\"...";
    return plain ? escaped : "\"" + escaped + "\"";
}

std::string cannot_draw_into(int width, int height) {
    return "cannot draw into the show's picture of " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels";
}

}  // namespace dizirar8
