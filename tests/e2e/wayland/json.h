// Just enough JSON to read what swaymsg answers: objects, arrays, strings, numbers,
// true, false and null, with lookups that give an empty value where nothing is.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

class Json {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    // Throws std::runtime_error on text that is not JSON.
    static Json parse(const std::string& text);

    Kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == Kind::Null; }
    bool boolean() const { return m_bool; }
    double number() const { return m_number; }
    const std::string& string() const { return m_string; }
    const std::vector<Json>& items() const { return m_items; }
    // The member `key` of an object; null when there is none.
    const Json& operator[](const std::string& key) const;

private:
    friend class JsonReader;
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    double m_number = 0;
    std::string m_string;
    std::vector<Json> m_items;
    std::map<std::string, Json> m_members;
};

}  // namespace e2e
