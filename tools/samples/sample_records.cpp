/*
 * Generates old-layout records whose contents depend on the kind, the record index and the seed,
 * so the same arguments give the same bytes. fill_sample_record walks the kind's field table in
 * order and hands each field to a writer for its type. Strings come from the fixed lists below,
 * chosen by index, while numbers, blocks and junk bytes come from a Random created afresh for each
 * record. The draws follow field order, so adding or dropping one changes the random contents
 * after it in that record, but not in other records.
 */
#include "samples/sample_records.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "samples/record_fields.hpp"

namespace reconv::samples {

namespace {

// A prime count, so that records with 2 or 5 columns meet every value in every column.
constexpr std::array<double, 23> kDecimalValues{
    0.125,    2.675, 999.995, 0.0,      -0.0,  19.99,  -12.5, 1000.0, 0.005,    -0.125,   1234.5678,  25000.0,
    -1250.75, 0.01,  4.5,     99999.99, 1.005, -0.005, 7.25,  0.004,  250000.0, -3.14159, 1234567.89,
};

// Every network, system, place of business and person named here is invented.
struct Topic {
    std::string_view name;
    // Also the last part of the message path, and for a group the value that area records repeat
    // in a string of their own.
    std::string_view tag;
    std::string_view description;
};

constexpr std::array<Topic, 12> kGroups{{
    {"Brackenmoor Net International Echomail", "BRACKNET",
     "Echo conferences distributed through the Brackenmoor backbone"},
    {"Local Message Areas", "LOCAL", "Conferences that stay on this system"},
    {"Orvane Support Network", "ORVANET", "Help and news for users and developers of Orvane"},
    {"Programming Languages", "PROGRAM", "C, C++, Pascal, scripting and assembly language"},
    {"VELDOR/2 Support", "VELDOR", "Questions, bug reports and wishes for VELDOR/2"},
    {"Amateur Radio", "HAMRADIO", "Packet radio, contests, antennas and licences"},
    {"Genealogy Forum", "GENEALOGY", "Family history research and archives"},
    {"File Announcements", "FILES", "New uploads and file distribution networks"},
    {"Regional Chat", "REGION", "Meeting place for callers of the region"},
    {"Quillmarsh Exchange Newsgroups", "QUILLNET", "Selected newsgroups gated from the Quillmarsh exchange"},
    {"Games and Doors", "GAMES", "Online games, door programs and high scores"},
    {"Sysop Only", "SYSOP", "Coordination between the sysops of the net"},
}};

constexpr std::array<Topic, 16> kAreas{{
    {"Orvane Programming", "ORVPROG", "The window manager, system calls and the toolkit"},
    {"C++ Language", "CPLUSPLUS", "The C++ language and its compilers"},
    {"Pascal Corner", "PASCAL", "Pascal in all its dialects"},
    {"Amateur Radio Talk", "HAMRADIO", "General talk for licensed amateurs"},
    {"Buy & Sell", "FORSALE", "Private sales only, no commercial offers"},
    {"Sysop Chat", "SYSOP", "Closed area for sysops"},
    {"VELDOR/2 Support", "VELDOR_SUP", "Support for VELDOR/2 gamma"},
    {"Netmail", "NETMAIL", "Private mail between nodes"},
    {"Bad Messages", "BAD_MSGS", "Messages the tosser could not place"},
    {"Duplicate Messages", "DUPES", "Messages seen before"},
    {"Local General", "GENERAL", "Anything goes, within reason"},
    {"Genealogy Research", "GENEALOGY", "Sources, archives and family trees"},
    {"Weather Reports", "WEATHER", "Forecasts and observations"},
    {"Free Systems Users", "FREESYS", "Operating systems free to share and change"},
    {"Science Fiction", "SF", "Books, films and conventions"},
    {"Cooking & Recipes", "COOKING", "Recipes from the members"},
}};

// Short and long entries are mixed so that a later text often leaves a visible tail: at index 0
// the text is "A" and the earlier one, from index 5, is "NETMAIL", which leaves "ETMAIL" behind
// it.
constexpr std::array<std::string_view, 8> kAccessFlags{"A", "AB", "SYSOP", "ALL", "ECHO", "NETMAIL", "X", "ABCDEFGH"};
constexpr std::array<std::string_view, 6> kModerators{"Moderator: Karin Jansen", "Moderator: Piet de Vries",
                                                      "Moderated by the sysop",  "Read only",
                                                      "Moderator: Tom Miller",   "Open to all callers"};

constexpr std::array<std::string_view, 14> kFirstNames{"Jan",    "Maria",   "Thomas",   "Anna",     "Peter",
                                                       "Ingrid", "Michael", "Sofia",    "Henk",     "Ewa",
                                                       "Robert", "Yuki",    "Giovanni", "Francoise"};
constexpr std::array<std::string_view, 11> kLastNames{"van der Berg", "Schmidt", "Kowalski",       "O'Brien",
                                                      "Johansson",    "Rossi",   "Dubois",         "Tanaka",
                                                      "MacKenzie",    "Novak",   "Fernandez-Lopez"};
constexpr std::array<std::string_view, 10> kSystems{
    "The Tulip Relay, Amsterdam", "Aurora Hollow, Tromso",      "Orvane Corner, Hamburg",      "Silk Loom Online, Lyon",
    "The Aerial Shed, Leeds",     "Icicle Mailbox, Helsinki",   "Lakeshore Lampwick, Toronto", "Old Oak Roots, Krakow",
    "Quayside Lamps, Rotterdam",  "High Plains Mailbox, Denver"};
constexpr std::array<std::string_view, 7> kPasswords{"SECRET", "VELDOR99", "QUILL4", "MAILBAG",
                                                     "",       "SESSION1", "TOSSER"};

// splitmix64: small, fast and the same on every host.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state advances by an odd constant and the lines below mix a copy of it, so
        // neighbouring starting states still give unrelated outputs. The arithmetic is unsigned
        // and wraps at 64 bits by design; a starting state of 0 needs no special case.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1; bound must not be 0, since it is the divisor.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    void fill(std::span<std::uint8_t> bytes) {
        std::size_t i = 0;
        // Whole words first, low byte first, so the result does not depend on the host's byte
        // order.
        for (; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = next();
            for (std::size_t b = 0; b < 8; ++b) bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
        }
        // Drawn even when no bytes remain: 13 bytes take two draws and 16 bytes take three.
        // Skipping the spare draw would change the random contents that follow in the record.
        const std::uint64_t word = next();
        for (std::size_t b = 0; i < bytes.size(); ++i, ++b) bytes[i] = static_cast<std::uint8_t>(word >> (8 * b));
    }

private:
    std::uint64_t state_;
};

enum class Flavor { group, area, node };

// Whose texts the strings of `kind` get: the group file's, the area file's or the node file's.
Flavor flavor_of(const DataFileKind& kind) {
    // Kinds are told apart by address, not by content. A copy of the group or area kind would be
    // treated as the node file, so callers must pass on the reference they got from group_file()
    // or area_file().
    if (&kind == &group_file()) return Flavor::group;
    if (&kind == &area_file()) return Flavor::area;
    return Flavor::node;
}

// Any index is valid, as the list repeats; N must not be 0.
template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& list, std::uint32_t index) {
    return list[index % N];
}

// A number behind a name once the list has been used up, so that names stay unique.
std::string numbered(std::string_view text, std::uint32_t index, std::size_t list_size) {
    std::string result(text);
    // With the twelve groups, index 0 gives the bare name, index 12 the same name with " 2" and
    // index 24 with " 3". The suffix stands last, so it is the first part lost when write_string
    // cuts a long name.
    if (index >= list_size) {
        result += ' ';
        result += std::to_string(index / list_size + 1);
    }
    return result;
}

struct NodeAddress {
    std::uint16_t zone, net, node, point;
};

// Zones run from 1 to 3, nets from 100 to 999 and nodes from 1 to 9999. Every fifth record gets a
// point, which is never 0 there because index % 40 keeps the remainder 4 modulo 5. Index 4 gives
// 2:248/1680.4. For a large index the products wrap at 32 bits, but the modulo that follows keeps
// the ranges.
NodeAddress node_address(std::uint32_t index) {
    return {static_cast<std::uint16_t>(1 + index % 3), static_cast<std::uint16_t>(100 + (index * 37) % 900),
            static_cast<std::uint16_t>(1 + (index * 7919) % 9999),
            static_cast<std::uint16_t>(index % 5 == 4 ? index % 40 : 0)};
}

std::string address_text(const NodeAddress& a) {
    // Four 16-bit numbers and three separators need at most 23 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", unsigned{a.zone}, unsigned{a.net}, unsigned{a.node},
                  unsigned{a.point});
    return text;
}

// The text of a string field of record `index`; also used for an earlier, longer text
// whose tail stays behind the current one.
std::string string_text(Flavor flavor, std::uint16_t old_offset, std::uint32_t index) {
    // The offsets in the cases are those of the kind's field table and must change along with it.
    // A string at any other offset takes the default of its flavor without an error.
    switch (flavor) {
        case Flavor::group: {
            const Topic& group = kGroups[index % kGroups.size()];
            switch (old_offset) {
                case 0: return numbered(group.name, index, kGroups.size());
                case 41: return std::string(group.tag);
                case 54: return std::string(group.description);
                case 116: return "C:\\VELDOR\\MSGBASE\\" + std::string(group.tag) + "\\";
                case 187: return std::string(pick(kAccessFlags, index));
                default: return std::string(pick(kModerators, index));
            }
        }
        case Flavor::area: {
            const Topic& area = kAreas[index % kAreas.size()];
            switch (old_offset) {
                case 0: return numbered(area.name, index, kAreas.size());
                case 41: return std::string(area.tag);
                case 54: return std::string(area.description);
                case 116: return "D:\\MSGBASE\\" + std::string(area.tag);
                // Since 5 and 12 have no common factor, twelve areas in a row name twelve
                // different groups: entries 0, 5, 10, 3 and so on.
                default: return std::string(kGroups[(index * 5) % kGroups.size()].tag);
            }
        }
        case Flavor::node:
            switch (old_offset) {
                case 8:
                    return std::string(pick(kFirstNames, index)) + " " +
                           std::string(pick(kLastNames, index / 3 + index * 7));
                case 44: return address_text(node_address(index));
                case 111: return std::string(pick(kPasswords, index));
                default: return std::string(pick(kSystems, index));
            }
    }
    return {};
}

// The field once held an earlier text, and often junk behind that: an old string keeps
// whatever its earlier contents left behind the length it now has.
void write_string(std::span<std::uint8_t> record, const DataFileKind& kind, std::size_t field_index, Flavor flavor,
                  std::uint32_t index, Random& random) {
    const Field& field = kind.fields[field_index];
    const std::size_t capacity = string_capacity(field);
    std::string text = string_text(flavor, field.old_offset, index);
    // set_string throws on text longer than the field, so the cut has to happen here.
    text.resize(std::min(text.size(), capacity));
    // Now and then the record's last string has been cleared, its old text still behind.
    const bool last_string =
        std::none_of(kind.fields.begin() + static_cast<std::ptrdiff_t>(field_index) + 1, kind.fields.end(),
                     [](const Field& later) { return later.kind == FieldKind::string; });
    // Index 8 is the first such record: its length byte is 0 and the text of index 13 stands
    // behind it in full, as far as it fits. At index 35 the leftover is omitted as well, which
    // leaves the field all zero.
    if (last_string && index % 9 == 8) text.clear();
    std::string leftover;
    // The remainder modulo 4 selects what lies behind the text: the earlier text's tail for 0 and
    // 2, that tail and then junk up to the capacity for 1, and zero bytes for 3.
    if (index % 4 != 3) {
        const std::string earlier = string_text(flavor, field.old_offset, index + 5);
        // The tail starts at the position where the current text ends, as if the shorter text had
        // been written over the longer one. It may run past the field; set_string cuts it.
        if (earlier.size() > text.size()) leftover = earlier.substr(text.size());
        if (index % 4 == 1) {
            while (text.size() + leftover.size() < capacity) {
                // Adding 0 to 94 to a space gives the printable ASCII characters from 32 to 126.
                // The number of draws depends on the lengths of the texts, so editing a list entry
                // can also alter later random fields of the record.
                leftover += static_cast<char>(' ' + random.below(95));
            }
        }
    }
    set_string(record, kind, field_index, text, leftover);
}

// A block: binary bytes, with text at its start where the record would hold some.
void write_block(std::span<std::uint8_t> record, const DataFileKind& kind, std::size_t field_index, Flavor flavor,
                 std::uint32_t index, Random& random) {
    const std::span<std::uint8_t> bytes = field_bytes(record, kind, field_index);
    // The random bytes go in first, and the text or address then covers the start; whatever it
    // does not reach stays binary.
    random.fill(bytes);
    const Field& field = kind.fields[field_index];
    std::string text;
    if (flavor != Flavor::node) {
        // Uses the same name and index as the record's own name field, so the line agrees with the
        // rest of the record.
        text = " * Origin: " + string_text(flavor, 0, index) + " (" + address_text(node_address(index)) + ")\r\n";
    } else if (field.old_offset == 0) {
        // The node's address as four words, low byte first.
        const NodeAddress a = node_address(index);
        const std::array<std::uint16_t, 4> words{a.zone, a.net, a.node, a.point};
        // Writes bytes 0 to 7, so the block at offset 0 must be at least 8 bytes wide. The values
        // equal those in the address string of the same record, as both come from
        // node_address(index).
        for (std::size_t i = 0; i < words.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        }
        return;
    } else if (field.old_offset == 65) {
        // The last part has four digits at any index, from 1000 to 9999: index 42 ends in 1042,
        // and index 9000 starts again at 1000.
        text = "+31-20-555" + std::to_string(1000 + index % 9000);
        // The zero byte ends the text before the random bytes that follow it.
        text.push_back('\0');
    }
    // Text longer than the block is cut silently, unlike in set_string. Other node blocks have no
    // text and stay random.
    std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const double> sample_decimal_values() noexcept { return kDecimalValues; }

void fill_sample_record(std::span<std::uint8_t> old_record, const DataFileKind& kind, std::uint32_t index,
                        std::uint32_t seed) {
    // Bytes that belong to no field stay zero, and a reused buffer carries nothing over from the
    // record before.
    std::fill(old_record.begin(), old_record.end(), std::uint8_t{0});
    const Flavor flavor = flavor_of(kind);
    // The index fills the low 32 bits, so two records of one kind and seed never start from the
    // same state. The record size in the top bits separates kinds of different sizes; a seed above
    // 65535 reaches into those bits too.
    Random random((std::uint64_t{kind.old_record_size} << 48) ^ (std::uint64_t{seed} << 32) ^ index);
    std::size_t column = 0;
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
        const Field& field = kind.fields[i];
        switch (field.kind) {
            case FieldKind::byte:
                // Every third record keeps its byte fields within 0 to 3, the others use the full
                // range. Both bounds stay within the 0xFF that set_number accepts for a byte.
                set_number(old_record, kind, i, static_cast<std::uint16_t>(random.below(index % 3 == 0 ? 4 : 256)));
                break;
            case FieldKind::word: set_number(old_record, kind, i, static_cast<std::uint16_t>(random.next())); break;
            case FieldKind::string: write_string(old_record, kind, i, flavor, index, random); break;
            case FieldKind::block: write_block(old_record, kind, i, flavor, index, random); break;
            case FieldKind::decimal: {
                // Record 3 of a kind with 5 columns, column 2 and seed 1 gives (15 + 2 + 11) % 23
                // = 5, which selects 19.99. Widening the index first lets the product go beyond 32
                // bits where size_t is wider.
                const std::size_t position =
                    (std::size_t{index} * kind.columns + column + std::size_t{seed} * 11) % kDecimalValues.size();
                set_decimal(old_record, kind, column, kDecimalValues[position]);
                // Counts decimal fields only, as set_decimal expects; a table with more decimal
                // fields than kind.columns would make it throw.
                ++column;
                break;
            }
            case FieldKind::dropped:
                // Never zero: whatever the old program kept there must not reach the new record.
                random.fill(field_bytes(old_record, kind, i));
                // field_bytes returns a view, so changing a byte here changes the record itself.
                for (std::uint8_t& byte : field_bytes(old_record, kind, i)) {
                    if (byte == 0) byte = 0xA5;
                }
                break;
        }
    }
}

std::vector<std::uint8_t> sample_record(const DataFileKind& kind, std::uint32_t index, std::uint32_t seed) {
    std::vector<std::uint8_t> record(kind.old_record_size);
    fill_sample_record(record, kind, index, seed);
    return record;
}

std::vector<std::uint8_t> sample_file(const DataFileKind& kind, std::size_t records, std::uint32_t seed) {
    // Holds the whole file in memory; zero records give an empty vector. The bytes equal those
    // write_sample_installation writes for the same kind, count and seed.
    std::vector<std::uint8_t> bytes(records * kind.old_record_size);
    for (std::size_t i = 0; i < records; ++i) {
        fill_sample_record(std::span(bytes).subspan(i * kind.old_record_size, kind.old_record_size), kind,
                           static_cast<std::uint32_t>(i), seed);
    }
    return bytes;
}

}  // namespace reconv::samples
