/*
 * Reads JSON text into a tree of Value objects by recursive descent and gives typed access to it.
 * One cursor moves forward over the text, and each reading step leaves it just behind what it
 * took, so the steps can call one another without passing positions. The first deviation throws
 * std::runtime_error with the byte reached, so no half-read tree comes back. The accessors throw
 * too when a value is of another kind than the one asked for.
 */
#include "support/json.hpp"

#include <stdexcept>

namespace reconv::test::json {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Value document() {
        // The local variable hides the method of the same name, hence this->.
        Value value = this->value();
        skip_blanks();
        if (at_ != text_.size()) fail("text behind the value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(at_) + " of: " + std::string(text_));
    }
    void skip_blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // The '\0' given at the end matches nothing the callers look for, so they need no end test of
    // their own before comparing.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++at_;
    }
    void literal(std::string_view word) {
        // Near the end substr gives a shorter piece, so a cut-off "tru" compares unequal.
        if (text_.substr(at_, word.size()) != word) fail("expected " + std::string(word));
        at_ += word.size();
    }

    Value value() {
        skip_blanks();
        switch (peek()) {
            case '{': return object();
            case '[': return array();
            case '"': return {string()};
            case 't': literal("true"); return {true};
            case 'f': literal("false"); return {false};
            case 'n': literal("null"); return {nullptr};
            // Whatever starts no other kind lands here, an empty text included, and fails for want
            // of a digit.
            default: return number();
        }
    }

    Value object() {
        expect('{');
        auto members = std::make_shared<Object>();
        skip_blanks();
        // The empty object is settled before the loop, so a key is required after each comma and
        // {"a":1,} is refused.
        if (peek() == '}') {
            ++at_;
            return {members};
        }
        for (;;) {
            skip_blanks();
            std::string key = string();
            // Checked before the value is read; the assignment below would otherwise silently
            // replace the first member.
            if (members->count(key) != 0) fail("the key " + key + " twice");
            skip_blanks();
            expect(':');
            (*members)[key] = value();
            skip_blanks();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            expect('}');
            return {members};
        }
    }

    Value array() {
        expect('[');
        auto items = std::make_shared<Array>();
        skip_blanks();
        if (peek() == ']') {
            ++at_;
            return {items};
        }
        // As with objects, a comma must be followed by a value: [1,] fails in number().
        for (;;) {
            items->push_back(value());
            skip_blanks();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            expect(']');
            return {items};
        }
    }

    Value number() {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        const auto digits = [&] {
            const std::size_t first = at_;
            while (peek() >= '0' && peek() <= '9') ++at_;
            if (at_ == first) fail("expected a digit");
        };
        // A leading zero stands alone: of "012" only "0" is taken, and the caller then fails on
        // the "1" left over.
        if (peek() == '0') ++at_;
        else digits();
        if (peek() == '.') {
            ++at_;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            digits();
        }
        // The digits are kept as text, so nothing is rounded here; integer() converts them when
        // asked.
        return {Value::Number{std::string(text_.substr(start, at_ - start))}};
    }

    unsigned hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            // Stepping before the check makes a failure name the byte behind the wrong character.
            ++at_;
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
            else fail("expected a hex digit");
        }
        return code;
    }

    // Writes one code point in one to four bytes. For 0x20AC the third case applies: 0xE0 | 2,
    // 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC. Surrogates must be paired or refused beforehand,
    // as string() does.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // The length of the valid UTF-8 sequence at the reader, or 0.
    std::size_t utf8_length() const {
        // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the
        // end counts as invalid.
        const auto byte = [&](std::size_t i) {
            return at_ + i < text_.size() ? static_cast<unsigned char>(text_[at_ + i]) : 0u;
        };
        const unsigned first = byte(0);
        std::size_t length = 0;
        // The second byte's range narrows after certain first bytes: E0 and F0 raise the lower
        // bound against overlong forms, ED lowers the upper one against surrogates, and F4 does so
        // against code points above 0x10FFFF.
        unsigned low = 0x80, high = 0xBF;
        if (first < 0x80) return 1;
        if (first >= 0xC2 && first <= 0xDF) length = 2;
        else if (first == 0xE0) length = 3, low = 0xA0;
        else if (first >= 0xE1 && first <= 0xEF) length = 3, high = first == 0xED ? 0x9F : 0xBF;
        else if (first == 0xF0) length = 4, low = 0x90;
        else if (first >= 0xF1 && first <= 0xF3) length = 4;
        else if (first == 0xF4) length = 4, high = 0x8F;
        else return 0;
        if (byte(1) < low || byte(1) > high) return 0;
        for (std::size_t i = 2; i < length; ++i)
            if ((byte(i) & 0xC0) != 0x80) return 0;
        return length;
    }

    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            // Tested on the position and not through peek(), whose '\0' could also be a byte of
            // the text.
            if (at_ >= text_.size()) fail("a string without its end");
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
            if (c != '\\') {
                const std::size_t length = utf8_length();
                if (length == 0) fail("a byte that is no UTF-8");
                out.append(text_.substr(at_, length));
                at_ += length;
                continue;
            }
            ++at_;
            // A backslash that ends the text gives '\0' here, which falls to the unknown escape.
            const char e = peek();
            ++at_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned code = hex4();
                    if (code >= 0xDC00 && code <= 0xDFFF) fail("an unpaired low surrogate");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        literal("\\u");
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("an unpaired high surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default: fail("an unknown escape");
            }
        }
    }

    // Only a view: the characters must outlive the reader.
    std::string_view text_;
    std::size_t at_ = 0;
};

[[noreturn]] void wrong_kind(const char* wanted) { throw std::runtime_error(std::string("not ") + wanted); }

}  // namespace

const std::string& Value::string() const {
    if (!is_string()) wrong_kind("a string");
    return std::get<std::string>(data);
}

long long Value::integer() const {
    if (!is_number()) wrong_kind("a number");
    // A number beyond the range of long long makes std::stoll throw std::out_of_range.
    return std::stoll(std::get<Number>(data).text);
}

bool Value::boolean() const {
    if (!is_bool()) wrong_kind("a boolean");
    return std::get<bool>(data);
}

const Array& Value::array() const {
    if (!is_array()) wrong_kind("an array");
    return *std::get<std::shared_ptr<Array>>(data);
}

const Object& Value::object() const {
    if (!is_object()) wrong_kind("an object");
    return *std::get<std::shared_ptr<Object>>(data);
}

// A missing key throws, and nothing is added as a map's own operator[] would; ask has() first
// where a member is optional.
const Value& Value::operator[](const std::string& key) const {
    const Object& members = object();
    const auto found = members.find(key);
    if (found == members.end()) throw std::runtime_error("no member " + key);
    return found->second;
}

// For a value that is no object the answer is false, not an exception.
bool Value::has(const std::string& key) const { return is_object() && object().count(key) != 0; }

Value parse(std::string_view text) { return Reader(text).document(); }

// Each line, the last included, must end in LF and hold one value: "1\n2\n" gives two values, an
// empty text none, and a blank line fails in parse(). Cutting at LF splits no valid string, since
// a raw LF is refused inside one. Byte positions in errors count from the start of the line.
std::vector<Value> parse_lines(std::string_view text) {
    std::vector<Value> values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            throw std::runtime_error("a last line without its end: " + std::string(text));
        values.push_back(parse(text.substr(0, end)));
        text.remove_prefix(end + 1);
    }
    return values;
}

}  // namespace reconv::test::json
