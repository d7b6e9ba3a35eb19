// A small JSON reader for the tests of the report the programs write: strict enough to
// fail on anything RFC 8259 does not allow (a control character in a string, a trailing
// comma, an unpaired surrogate, bytes that are no UTF-8), so that a report that reads here
// reads with any parser. A second opinion: the programs never read JSON.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reconv::test::json {

struct Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value>;

struct Value {
    // null, a boolean, a number (kept as its text), a string (decoded to UTF-8), an array, an object.
    struct Number {
        std::string text;
    };
    std::variant<std::nullptr_t, bool, Number, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> data;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    bool is_string() const { return std::holds_alternative<std::string>(data); }
    bool is_number() const { return std::holds_alternative<Number>(data); }
    bool is_object() const { return std::holds_alternative<std::shared_ptr<Object>>(data); }
    bool is_array() const { return std::holds_alternative<std::shared_ptr<Array>>(data); }
    bool is_bool() const { return std::holds_alternative<bool>(data); }

    // Each throws std::runtime_error where the value is of another kind.
    const std::string& string() const;
    long long integer() const;
    bool boolean() const;
    const Array& array() const;
    const Object& object() const;
    // The member `key` of an object; throws where it is none.
    const Value& operator[](const std::string& key) const;
    bool has(const std::string& key) const;
};

// The one JSON value `text` holds, with nothing but white space around it; throws
// std::runtime_error, saying where, on anything else.
Value parse(std::string_view text);

// Each line of `text` as a JSON value: JSON Lines, every line ended by "\n".
std::vector<Value> parse_lines(std::string_view text);

}  // namespace reconv::test::json
