/*
 * Exercises a shape-driven reader and writer of JSON records. A record_shape lists each member's
 * key, field pointer, reader and rule (required, optional or defaulted), and read_record,
 * write_record and the text entry points all work from that one list. The test records cover each
 * rule, a nested record, a list and a map. The cases pin both the bare fault message and the
 * placed wording, which prefixes member names, list indexes and map keys. Further tests cover
 * repeated keys in a document, the wording for argument records, and round trips through written
 * JSON.
 */
#include "core/json.hpp"
#include "core/record_reader.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {
namespace {

// One member of each rule, a nested record, a list and a map.
struct Piece {
    std::string name;
    // Defaulted in piece_shape, so a piece without "count" reads as 0.
    std::uint32_t count = 0;

    bool operator==(const Piece&) const = default;
};

struct Crate {
    std::string label{};                 // required
    std::optional<std::string> note{};   // optional
    // An absent "count" must leave this 7 in place, as the defaults check in
    // ReadsMembersIntoTheRecord expects; a read that wrote zero would be caught.
    std::uint32_t count = 7;             // defaulted
    std::optional<Piece> piece{};        // optional record
    std::vector<Piece> pieces{};         // defaulted list of records
    std::map<std::string, bool> flags{}; // defaulted map

    bool operator==(const Crate&) const = default;
};

// The quoted name is the one refusals use ("expected struct Piece"), and the members' order is the
// order in which faults are looked for.
constexpr auto piece_shape =
    record_shape<Piece>("struct Piece", required_member("name", &Piece::name, read_string),
                        defaulted_member("count", &Piece::count, read_u32));

// A named reader, so Crate's shape can use Piece as an optional member and as a list element.
Read<Piece> read_piece(const json& value) {
    return read_record(value, piece_shape);
}

// Writes a Piece through the same shape that reads it.
json to_json(const Piece& piece) {
    return write_record(piece, piece_shape);
}

// Member order decides which fault is told first: label is checked before count, whatever order
// the text gives them in.
constexpr auto crate_shape =
    record_shape<Crate>("struct Crate", required_member("label", &Crate::label, read_string),
                        optional_member("note", &Crate::note, read_string),
                        defaulted_member("count", &Crate::count, read_u32),
                        optional_member("piece", &Crate::piece, read_piece),
                        defaulted_member("pieces", &Crate::pieces, read_list<read_piece>),
                        defaulted_member("flags", &Crate::flags, read_map<read_bool>));

Read<Crate> read_crate(const json& value) {
    return read_record(value, crate_shape);
}

// A record written by its shape: everything but the map, which no written record holds.
struct Shipment {
    std::string id{};
    std::optional<std::string> carrier{};
    std::optional<std::int32_t> priority{};
    bool insured = false;
    // Required and 64-bit, so the round trip can carry the largest u64.
    std::uint64_t weight = 0;
    std::optional<Piece> main_piece{};
    std::vector<Piece> pieces{};
    std::vector<std::string> labels{};

    bool operator==(const Shipment&) const = default;
};

// Every member kind except the map: two optional scalars, a required u64, and the key "mainPiece",
// which differs from the field's name.
constexpr auto shipment_shape =
    record_shape<Shipment>("struct Shipment", required_member("id", &Shipment::id, read_string),
                           optional_member("carrier", &Shipment::carrier, read_string),
                           optional_member("priority", &Shipment::priority, read_i32),
                           defaulted_member("insured", &Shipment::insured, read_bool),
                           required_member("weight", &Shipment::weight, read_u64),
                           optional_member("mainPiece", &Shipment::main_piece, read_piece),
                           defaulted_member("pieces", &Shipment::pieces, read_list<read_piece>),
                           defaulted_member("labels", &Shipment::labels, read_list<read_string>));

// What a text reads as in the two wordings; both empty when it reads.
struct Outcome {
    // fault_message's words only, which name the innermost fault.
    std::string message;
    // placed_fault_text's words, prefixed by the member path when the fault is below the top.
    std::string placed;
};

// Every case text must parse; the EXPECT only reports one that does not.
Outcome strict_outcome(std::string_view text) {
    const auto value = parse_json_strict(text);
    EXPECT_TRUE(value.has_value()) << text;
    const auto crate = read_crate(*value);
    if (crate) {
        return {};
    }
    // A fault at the top level has no place, so both wordings come out the same there.
    return {fault_message(crate.error()), placed_fault_text(crate.error())};
}

TEST(RecordReader, EachRuleTakesAbsentNullAndBadValues) {
    struct Case {
        const char* text;
        Outcome outcome;
    };
    // Null on an optional member reads as absent and unknown members are skipped, while null on a
    // required or defaulted member is a type fault. A string at the top is quoted in the message,
    // whereas a sequence is named by kind only.
    const std::vector<Case> cases = {
        {R"({"label": "a"})", {}},
        {R"({"label": "a", "note": null, "piece": null})", {}},
        {R"({"label": "a", "unknown": [1, {"x": null}]})", {}},
        {"{}", {"missing field `label`", "label: missing field"}},
        {R"({"label": null})",
         {"invalid type: null, expected a string", "label: invalid type: null, expected a string"}},
        {R"({"label": 5})",
         {"invalid type: integer `5`, expected a string",
          "label: invalid type: integer `5`, expected a string"}},
        {R"({"label": "a", "note": 1})",
         {"invalid type: integer `1`, expected a string",
          "note: invalid type: integer `1`, expected a string"}},
        {R"({"label": "a", "count": null})",
         {"invalid type: null, expected u32", "count: invalid type: null, expected u32"}},
        {R"({"label": "a", "count": -1})",
         {"invalid value: integer `-1`, expected u32",
          "count: invalid value: integer `-1`, expected u32"}},
        {R"({"label": "a", "count": 1.0})",
         {"invalid type: floating point `1.0`, expected u32",
          "count: invalid type: floating point `1.0`, expected u32"}},
        // The first fault in the shape's order is told, whatever the order of the text.
        {R"({"count": "x", "label": 1})",
         {"invalid type: integer `1`, expected a string",
          "label: invalid type: integer `1`, expected a string"}},
        {R"({"count": "x"})", {"missing field `label`", "label: missing field"}},
        {"[]",
         {"invalid type: sequence, expected struct Crate",
          "invalid type: sequence, expected struct Crate"}},
        {R"("crate")",
         {R"(invalid type: string "crate", expected struct Crate)",
          R"(invalid type: string "crate", expected struct Crate)"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = strict_outcome(c.text);
        EXPECT_EQ(outcome.message, c.outcome.message) << c.text;
        EXPECT_EQ(outcome.placed, c.outcome.placed) << c.text;
    }
}

TEST(RecordReader, ReadsMembersIntoTheRecord) {
    // The Piece inside "piece" leaves out count, so it reads with count 0 from Piece's default.
    const auto crate = read_crate(json::parse(R"({"label": "a", "note": "n", "count": 3,
        "piece": {"name": "p"}, "pieces": [{"name": "q", "count": 2}], "flags": {"x": true}})"));
    ASSERT_TRUE(crate.has_value()) << placed_fault_text(crate.error());
    EXPECT_EQ(*crate, (Crate{"a", "n", 3, Piece{"p", 0}, {Piece{"q", 2}}, {{"x", true}}}));

    // A null note reads as an empty optional, and every absent member keeps Crate's initial value,
    // count 7 included.
    const auto defaults = read_crate(json::parse(R"({"label": "b", "note": null})"));
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(*defaults, (Crate{.label = "b"}));
}

// A fault deeper down is placed by members, list indexes and map names; the message alone keeps
// only the innermost words.
TEST(RecordReader, FaultsCarryTheirPlace) {
    struct Case {
        const char* text;
        Outcome outcome;
    };
    // Places join members with dots, list indexes counted from 0 in brackets, and map names in
    // brackets with quotes; the name is escaped as in JSON, so a quote inside it shows as \".
    const std::vector<Case> cases = {
        {R"({"label": "a", "piece": {}})", {"missing field `name`", "piece.name: missing field"}},
        {R"({"label": "a", "piece": []})",
         {"invalid type: sequence, expected struct Piece",
          "piece: invalid type: sequence, expected struct Piece"}},
        {R"({"label": "a", "pieces": [{"name": "p"}, {"name": "q", "count": true}]})",
         {"invalid type: boolean `true`, expected u32",
          "pieces[1].count: invalid type: boolean `true`, expected u32"}},
        {R"({"label": "a", "pieces": [{"name": "p"}, 4]})",
         {"invalid type: integer `4`, expected struct Piece",
          "pieces[1]: invalid type: integer `4`, expected struct Piece"}},
        {R"({"label": "a", "pieces": [{}]})",
         {"missing field `name`", "pieces[0].name: missing field"}},
        {R"({"label": "a", "pieces": {}})",
         {"invalid type: map, expected a sequence",
          "pieces: invalid type: map, expected a sequence"}},
        {R"({"label": "a", "flags": {"x": true, "a/\"b\"": 1}})",
         {"invalid type: integer `1`, expected a boolean",
          R"(flags["a/\"b\""]: invalid type: integer `1`, expected a boolean)"}},
        {R"({"label": "a", "flags": []})",
         {"invalid type: sequence, expected a map",
          "flags: invalid type: sequence, expected a map"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = strict_outcome(c.text);
        EXPECT_EQ(outcome.message, c.outcome.message) << c.text;
        EXPECT_EQ(outcome.placed, c.outcome.placed) << c.text;
    }
}

// Parsed with its repeated keys kept, a record refuses a key it reads given twice, a map keeps a
// name's last value once its earlier values read, and a key nobody reads may repeat.
TEST(RecordReader, RepeatedKeysOfADocument) {
    struct Case {
        const char* text;
        std::string error; // "" when it reads
    };
    // Only keys a record reads are checked for repeats, so "note" given twice is refused even
    // though its second value is null. For a map, each value of a repeated name is read in turn,
    // so the earlier 1 faults before true could replace it. Keys that nothing reads may repeat
    // freely.
    const std::vector<Case> cases = {
        {R"({"label": "a", "label": "a"})", R"(duplicate key "label")"},
        {R"({"label": "a", "note": "x", "note": null})", R"(duplicate key "note")"},
        {R"({"label": "a", "piece": {"name": "p", "name": "q"}})",
         R"(piece: duplicate key "name")"},
        {R"({"label": "a", "pieces": [{"name": "p"}, {"name": "p", "count": 1, "count": 1}]})",
         R"(pieces[1]: duplicate key "count")"},
        {R"({"label": "a", "flags": {"x": 1, "x": true}})",
         R"(flags["x"]: invalid type: integer `1`, expected a boolean)"},
        {R"({"label": "a", "other": 1, "other": 2})", ""},
        {R"({"label": "a", "flags": {"x": false, "x": true}})", ""},
    };
    for (const Case& c : cases) {
        // read_document_text parses with repeated keys kept and reports faults in the placed
        // wording.
        const auto crate = read_document_text(c.text, read_crate);
        EXPECT_EQ(crate ? "" : crate.error(), c.error) << c.text;
    }
    // Of the two values for "x", the last one is kept.
    const auto crate =
        read_document_text(R"({"label": "a", "flags": {"x": false, "x": true}})", read_crate);
    ASSERT_TRUE(crate.has_value());
    EXPECT_EQ(crate->flags, (std::map<std::string, bool>{{"x", true}}));

    // Outside a document's reading the same value has no repeated keys to look at.
    const auto parsed = parse_json_last_wins(R"({"label": "a", "label": "b"})");
    ASSERT_TRUE(parsed.has_value());
    const auto unseen = read_crate(parsed->value);
    ASSERT_TRUE(unseen.has_value());
    EXPECT_EQ(unseen->label, "b");
}

TEST(RecordReader, TextEntryPointsTellParserAndFaultInTheirWording) {
    // A parse fault from the strict entry is the parser's own error text, including for duplicate
    // keys and for content after the value.
    EXPECT_EQ(read_strict_text(R"({"label": "a", "label": "a"})", read_crate).error(),
              parse_json_strict(R"({"label": "a", "label": "a"})").error());
    EXPECT_EQ(read_strict_text(R"({"label": "a"} x)", read_crate).error(),
              parse_json_strict(R"({"label": "a"} x)").error());
    EXPECT_EQ(read_document_text("[1", read_crate).error(), parse_json_last_wins("[1").error());
    // The strict entry gives the bare message, whereas the document entry gives the placed text.
    EXPECT_EQ(read_strict_text(R"({"pieces": [{}]})", read_crate).error(), "missing field `label`");
    EXPECT_EQ(read_document_text(R"({"label": "a", "pieces": [{}]})", read_crate).error(),
              "pieces[0].name: missing field");
    EXPECT_EQ(read_strict_text(R"({"label": "x"})", read_crate)->label, "x");
}

TEST(RecordReader, ArgumentRecordsTellAWrongTypeByItsJsonName) {
    // read_argument_record names a wrong top-level type by its JSON kind (number, array, null,
    // string) rather than with read_record's wording; faults inside the record keep the bare
    // message.
    const struct {
        json value;
        std::string error;
    } cases[] = {
        {5, "invalid type: number, expected struct Crate"},
        {json::array(), "invalid type: array, expected struct Crate"},
        {nullptr, "invalid type: null, expected struct Crate"},
        {"x", "invalid type: string, expected struct Crate"},
        {json::object(), "missing field `label`"},
        {json::parse(R"({"label": "a", "pieces": [{"name": 2}]})"),
         "invalid type: integer `2`, expected a string"},
    };
    for (const auto& c : cases) {
        const auto crate = read_argument_record(c.value, crate_shape);
        ASSERT_FALSE(crate.has_value()) << c.value.dump();
        EXPECT_EQ(crate.error(), c.error) << c.value.dump();
    }
    EXPECT_EQ(read_argument_record(json{{"label", "a"}}, crate_shape)->label, "a");
}

// One shape reads and writes: what is written reads back as the same record, with every member
// in the shape's order and null for an empty optional.
TEST(RecordReader, WrittenRecordReadsBackInTheShapesOrder) {
    // Every member is filled, with a negative priority and the largest u64 weight,
    // 18446744073709551615, so written numbers must keep their full width and sign.
    const Shipment full{.id = "s1",
                        .carrier = "poste",
                        .priority = -2,
                        .insured = true,
                        .weight = 18'446'744'073'709'551'615ULL,
                        .main_piece = Piece{"frame", 1},
                        .pieces = {Piece{"wheel", 4}, Piece{"seat", 1}},
                        .labels = {"fragile", "haut"}};
    // Only the required members are set: the optionals stay empty and the defaulted members keep
    // their initial values.
    const Shipment sparse{.id = "s2", .weight = 3};
    for (const Shipment& shipment : {full, sparse}) {
        const json written = write_record(shipment, shipment_shape);
        const auto read = read_record(written, shipment_shape);
        ASSERT_TRUE(read.has_value()) << placed_fault_text(read.error());
        EXPECT_EQ(*read, shipment) << written.dump();
        // Also goes through pretty text and strict parsing, so the written JSON must hold no
        // repeated key and must parse back to the same record.
        const auto reparsed = read_strict_text(dump_pretty(written), [](const json& value) {
            return read_record(value, shipment_shape);
        });
        ASSERT_TRUE(reparsed.has_value()) << reparsed.error();
        EXPECT_EQ(*reparsed, shipment);
    }
    // Members come out in the shape's order, and mainPiece under the shape's key rather than the
    // field's name.
    EXPECT_EQ(dump_compact(write_record(full, shipment_shape)),
              R"({"id":"s1","carrier":"poste","priority":-2,"insured":true,)"
              R"("weight":18446744073709551615,"mainPiece":{"name":"frame","count":1},)"
              R"("pieces":[{"name":"wheel","count":4},{"name":"seat","count":1}],)"
              R"("labels":["fragile","haut"]})");
    // Empty optionals are written as null rather than left out, and empty lists as [].
    EXPECT_EQ(dump_compact(write_record(sparse, shipment_shape)),
              R"({"id":"s2","carrier":null,"priority":null,"insured":false,"weight":3,)"
              R"("mainPiece":null,"pieces":[],"labels":[]})");
}

} // namespace
} // namespace qv::inline core
