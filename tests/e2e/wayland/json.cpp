// A small recursive-descent JSON reader (see json.h).
#include "wayland/json.h"

#include <cstdlib>
#include <stdexcept>

namespace e2e {

// Turns one JSON text into a tree of Json values by recursive descent. Json::parse makes a reader
// over the text and calls document, which reads one value and refuses any text after it. read
// picks the kind by the first character and calls itself for members and items. The reading
// methods share one position that only moves forward, and a mismatch throws with that position in
// the message.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    Json document() {
        Json value = read();
        skip_space();
        if (m_at != m_text.size()) fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("bad JSON at offset " + std::to_string(m_at) + ": " + what);
    }

    void skip_space() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' ||
                                        m_text[m_at] == '\t')) {
            ++m_at;
        }
    }

    bool take(char c) {
        skip_space();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }

    // Moves on only when the whole word matches; near the end compare sees a shorter piece, which
    // is unequal. What follows the word is not looked at here, so "truex" fails later, in
    // document.
    bool take_word(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) != 0) return false;
        m_at += w.size();
        return true;
    }

    std::string read_string() {
        expect('"');
        std::string out;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            if (c == '\\') {
                if (m_at >= m_text.size()) break;
                c = m_text[m_at++];
                switch (c) {
                    case 'n':
                        c = '\n';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case 'u':
                        // Names and titles the tests compare are ASCII; others keep a mark.
                        m_at += 4;
                        c = '?';
                        break;
                    default:
                        break;  // \" \\ \/
                }
            }
            out += c;
        }
        expect('"');
        return out;
    }

    Json read() {
        skip_space();
        if (m_at >= m_text.size()) fail("unexpected end");
        Json value;
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            value.m_kind = Json::Kind::Object;
            // An empty object must be caught here, for the loop demands a member. After a comma it
            // demands another, so {"a":1,} throws in read_string.
            if (take('}')) return value;
            do {
                skip_space();
                std::string key = read_string();
                expect(':');
                // A key given twice keeps its last value.
                value.m_members[key] = read();
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++m_at;
            value.m_kind = Json::Kind::Array;
            if (take(']')) return value;
            do {
                value.m_items.push_back(read());
            } while (take(','));
            expect(']');
        } else if (c == '"') {
            value.m_kind = Json::Kind::String;
            value.m_string = read_string();
        } else if (take_word("true")) {
            value.m_kind = Json::Kind::Boolean;
            value.m_bool = true;
        } else if (take_word("false")) {
            value.m_kind = Json::Kind::Boolean;
        } else if (take_word("null")) {
            value.m_kind = Json::Kind::Null;
        } else {
            // strtod needs the closing zero byte that c_str gives, and end tells how much it took:
            // 12.5 moves the position by 4. The ] in [1,] leaves end at start and fails.
            const char* start = m_text.c_str() + m_at;
            char* end = nullptr;
            value.m_kind = Json::Kind::Number;
            value.m_number = std::strtod(start, &end);
            if (end == start) fail("unexpected character");
            m_at += static_cast<std::size_t>(end - start);
        }
        return value;
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

Json Json::parse(const std::string& text) {
    return JsonReader(text).document();
}

const Json& Json::operator[](const std::string& key) const {
    // One shared null for every miss, so the reference stays valid and lookups can be chained:
    // with no "rect", its "x" reads as 0.
    static const Json none;
    const auto found = m_members.find(key);
    return found == m_members.end() ? none : found->second;
}

}  // namespace e2e
