/*
 * Reads JSON objects into plain variables through JsonFields and checks what its modes do with bad
 * input. A strict read throws FieldError for a wrong type or an unknown key, an open read accepts
 * unknown keys but no wrong type, and a lenient read keeps the variable's old value and can note a
 * warning. ReadRecord is the common reader for the strict and lenient tests, and a Record's
 * defaults show which fields a read left alone. Messages carry the dotted path of the key, so the
 * tests compare them word for word.
 */
#include "engine/core/JsonFields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using engine::FieldError;
using engine::JsonFields;
using Json = JsonFields::Json;

namespace {

// Defaults such as "none", {"x"} and {9} differ from zero or empty, so a field that was left alone
// can be told from one that was read as empty.
struct Record {
    bool on = false;
    std::string name = "none";
    double ratio = 0.5;
    int64_t big = 0;
    int32_t small = 0;
    double delay = 1;
    std::vector<std::string> names = {"x"};
    std::vector<int32_t> numbers = {9};
    int32_t width = 0;
};

void ReadRecord(const JsonFields& f, Record& r) {
    f.Bool("on", r.on);
    f.Text("name", r.name);
    f.Number("ratio", r.ratio);
    f.Integer("big", r.big);
    f.Integer("small", r.small);
    f.Seconds("delay", r.delay);
    f.Texts("names", r.names);
    f.Integers("numbers", r.numbers);
    // Section gives nothing when the key is absent or passed over, and width then keeps its value.
    // The list names the keys the section may hold, which a strict read enforces there as well.
    if (auto screen = f.Section("screen", {"width"}))
        screen->Integer("width", r.width);
}

// The message a strict read of text under the path gives; "" when it reads.
std::string StrictProblem(const char* text, const std::string& path, Record& r) {
    try {
        // The parsed JSON and its reader are temporaries of this one expression, so they last
        // until ReadRecord returns. The list must name each key ReadRecord asks for, or a strict
        // read would refuse it as unknown.
        ReadRecord(JsonFields(Json::parse(text), path,
                              {"on", "name", "ratio", "big", "small", "delay", "names", "numbers", "screen"}),
                   r);
        return "";
    } catch (const FieldError& e) {
        return e.what();
    }
}

TEST(JsonFieldsTest, StrictReadsEveryTypeAndLeavesAbsentKeys) {
    Record r;
    // The values sit at the edges of what is accepted: a whole number for a ratio, a big value
    // beyond 32 bits, a delay of exactly 0 and an empty array. The key "name" is left out on
    // purpose.
    EXPECT_EQ(StrictProblem(R"({"on": true, "ratio": 2, "big": -5000000000, "small": -7, "delay": 0,
        "names": ["a", "b"], "numbers": [], "screen": {"width": 640}})",
                            "s", r),
              "");
    EXPECT_TRUE(r.on);
    EXPECT_EQ(r.name, "none");
    EXPECT_EQ(r.ratio, 2);
    EXPECT_EQ(r.big, -5000000000);
    EXPECT_EQ(r.small, -7);
    EXPECT_EQ(r.delay, 0);
    EXPECT_EQ(r.names, (std::vector<std::string>{"a", "b"}));
    // An empty array is a value, so it replaces the default {9}; an absent key would have kept it.
    EXPECT_TRUE(r.numbers.empty());
    EXPECT_EQ(r.width, 640);
}

TEST(JsonFieldsTest, StrictRefusalsNameTheKeysFullPath) {
    struct Case {
        const char* text;
        std::string path;
        const char* problem;
    } cases[] = {
        {R"({"on": 1})", "ads.units.u1", "ads.units.u1.on must be true or false"},
        {R"({"name": 3})", "", "name must be a text"},
        {R"({"ratio": "1"})", "s", "s.ratio must be a number"},
        {R"({"big": 1.5})", "s", "s.big must be a whole number"},
        {R"({"small": 2147483648})", "s", "s.small must be a whole number from -2147483648 to 2147483647"},
        {R"({"delay": -0.1})", "s", "s.delay must be seconds, 0 or more"},
        {R"({"names": ["a", 1]})", "s", "s.names must be an array of texts"},
        {R"({"numbers": [1, 1.5]})", "s", "s.numbers must be an array of whole numbers from -2147483648 to 2147483647"},
        {R"({"on": true, "of": true})", "s", "unknown setting s.of"},
        {R"({"screen": {"width": 1, "heigth": 2}})", "", "unknown setting screen.heigth"},
        {R"({"screen": [640]})", "s", "s.screen must be an object"},
        {R"({"screen": {"width": true}})", "s", "s.screen.width must be a whole number from -2147483648 to 2147483647"},
        {"[]", "s", "s must be an object"},
    };
    // A message joins path and key with a dot: "ads.units.u1" and "on" give "ads.units.u1.on",
    // while an empty path gives just "name". 2147483648 is one above the 32-bit maximum and is
    // refused, not wrapped. One wrong element refuses a whole array, and a root that is no object
    // is named by the path alone.
    for (const auto& c : cases) {
        Record r;
        EXPECT_EQ(StrictProblem(c.text, c.path, r), c.problem) << c.text;
    }
}

TEST(JsonFieldsTest, LenientPassesOverUnknownKeysAndWrongTypes) {
    // Some values have the right type but not the right range: 2147483648 is one too large for
    // small, and -1 is below the 0 that a delay needs.
    const auto j = Json::parse(R"({"on": 1, "name": 3, "ratio": "1", "big": 1.5, "small": 2147483648, "delay": -1,
        "names": ["a", 1], "numbers": [1, "2"], "screen": [640], "other": {}})");
    Record r;
    ReadRecord(JsonFields::Lenient(j), r);
    const Record before;
    EXPECT_EQ(r.on, before.on);
    EXPECT_EQ(r.name, before.name);
    EXPECT_EQ(r.ratio, before.ratio);
    EXPECT_EQ(r.big, before.big);
    EXPECT_EQ(r.small, before.small);
    EXPECT_EQ(r.delay, before.delay);
    // The valid "a" before the wrong 1 is not kept either: a list is taken whole or not at all.
    EXPECT_EQ(r.names, before.names);
    EXPECT_EQ(r.numbers, before.numbers);
    EXPECT_EQ(r.width, before.width);

    // Reads into the same record again, now with the lowest 32-bit value and with unknown keys at
    // both levels, which are ignored.
    ReadRecord(JsonFields::Lenient(Json::parse(R"({"small": -2147483648, "numbers": [4, 5], "screen": {"width": 7,
        "depth": 1}, "x": 0})")),
               r);
    EXPECT_EQ(r.small, -2147483648);
    EXPECT_EQ(r.numbers, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(r.width, 7);
}

TEST(JsonFieldsTest, LenientNotesEachValuePassedOver) {
    const auto j = Json::parse(R"({"on": 1, "name": "kept", "screen": [640], "items": [{"n": 1}, 2, {"n": "x"}]})");
    std::vector<std::string> warnings;
    // The readers made from f for sections and items add to the same list, so warnings must
    // outlive them all.
    const auto f = JsonFields::Lenient(j, "c", &warnings);
    Record r;
    ReadRecord(f, r);
    std::vector<int32_t> numbers;
    for (const auto& item : f.Objects("items", {})) {
        // The -1 shows a refused read: {"n": "x"} leaves it in place, while the element 2 is no
        // object and never reaches the loop. Three elements therefore give {1, -1}.
        int32_t n = -1;
        item.Integer("n", n);
        numbers.push_back(n);
    }
    EXPECT_EQ(r.name, "kept");
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, -1}));
    // Warnings come in reading order, and an index counts positions in the source array, so the
    // last object is items[2] although the loop met it second.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "c.on must be true or false; it is passed over",
                            "c.screen must be an object; it is passed over",
                            "c.items[1] must be an object; it is passed over",
                            "c.items[2].n must be a whole number from -2147483648 to 2147483647; it is passed over",
                        }));
}

// The open mode takes any key but no wrong type; a required key is missing in every mode.
TEST(JsonFieldsTest, OpenAndRequiredRefusals) {
    // Turns either outcome into a text, the number of bundles read or the refusal, so one table
    // can hold both.
    const auto read = [](const char* text, bool open) {
        try {
            const auto j = Json::parse(text);
            const auto f = open ? JsonFields::Open(j, "d") : JsonFields::Lenient(j, "d");
            std::vector<std::string> names;
            // Required makes a missing or wrong value throw even in lenient mode, where an
            // optional one would be passed over.
            for (const auto& b : f.Objects("bundles", {}, engine::Required)) {
                std::string name;
                b.Text("name", name, engine::Required);
                names.push_back(name);
            }
            return std::string("read ") + std::to_string(names.size());
        } catch (const FieldError& e) {
            return std::string(e.what());
        }
    };
    struct Case {
        const char* text;
        bool open;
        const char* result;
    } cases[] = {
        {R"({"bundles": [{"name": "a", "extra": 1}], "tool": {}})", true, "read 1"},
        {R"({"bundles": [{"name": 3}]})", true, "d.bundles[0].name must be a text"},
        {R"({"bundles": [7]})", true, "d.bundles[0] must be an object"},
        {R"({"bundles": {}})", true, "d.bundles must be an array"},
        {R"({})", true, "d.bundles is missing"},
        {R"({"bundles": [{}]})", true, "d.bundles[0].name is missing"},
        {R"({})", false, "d.bundles is missing"},
        {R"({"bundles": [{"name": 3}]})", false, "d.bundles[0].name must be a text"},
        {R"([])", true, "d must be an object"},
    };
    // For {"bundles": [{}]} the array yields one object, its required name is not found, and the
    // throw leaves the loop with "d.bundles[0].name is missing" before any count is returned.
    for (const auto& c : cases)
        EXPECT_EQ(read(c.text, c.open), c.result) << c.text;
}

} // namespace
