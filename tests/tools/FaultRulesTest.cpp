/*
 * Checks the content server's fault rules: PathMatches compares a pattern with a path, and
 * ParseFaultRules turns a JSON array into patterns paired with Fault values. The tests share no
 * state and can run in any order. They mostly run down tables of cases, so new behaviour is
 * usually covered by another row.
 */
#include "tools/content-server/Fault.h"

#include <gtest/gtest.h>

using namespace content_server;

TEST(FaultRules, PatternsMatchWholePathsWithStarsAndQuestionMarks) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"/a.bin", "/a.bin", true},
        {"/a.bin", "/a.bin2", false},
        {"*", "/x/y/z", true},
        {"/packs/*", "/packs/m/a.zip", true},
        {"/packs/*.zip", "/packs/a.zip.md5", false},
        {"*.zip", "/a/b.zip", true},
        {"/f?.txt", "/f1.txt", true},
        {"/f?.txt", "/f12.txt", false},
        {"/a*b*c", "/aXbYbZc", true},
        {"/a*b*c", "/aXbYbZ", false},
        {"", "/", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(PathMatches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

TEST(FaultRules, ReadsEveryKeyFromJson) {
    auto rules = ParseFaultRules(R"([{"path": "/big/*", "status": 206, "delay": 0.5, "stallAfter": 10,
        "truncateAfter": 20, "lyingLength": true, "resetAfter": 30, "chunked": true, "bytesPerSecond": 4096,
        "endless": true, "contentLength": 2147483648, "slowHeaders": 0.25, "location": "/elsewhere", "contentEncoding": "gzip",
        "garbage": "noNewline", "garbageSize": 77},
        {"path": "/plain"}])");
    ASSERT_EQ(rules.size(), 2u);
    const Fault& f = rules[0].fault;
    EXPECT_EQ(rules[0].pattern, "/big/*");
    EXPECT_EQ(f.status, 206);
    EXPECT_EQ(f.delaySeconds, 0.5);
    EXPECT_EQ(f.stallAfter, 10u);
    EXPECT_EQ(f.truncateAfter, 20u);
    EXPECT_TRUE(f.lyingLength);
    EXPECT_EQ(f.resetAfter, 30u);
    EXPECT_TRUE(f.chunked);
    EXPECT_EQ(f.bytesPerSecond, 4096u);
    EXPECT_TRUE(f.endless);
    // 2147483648 is 2^31, one past the largest signed 32-bit value, so a length read through such
    // an int would fail here.
    EXPECT_EQ(f.contentLength, 2147483648u);
    EXPECT_EQ(f.slowHeaders, 0.25);
    EXPECT_EQ(f.location, "/elsewhere");
    EXPECT_EQ(f.contentEncoding, "gzip");
    EXPECT_EQ(f.garbage, Garbage::NoNewline);
    EXPECT_EQ(f.garbageSize, 77u);
    for (auto [name, garbage] :
         {std::pair{"random", Garbage::RandomBytes}, {"hugeLine", Garbage::HugeLine}, {"nul", Garbage::NulBytes}})
        EXPECT_EQ(ParseFaultRules(R"([{"path": "/v", "garbage": ")" + std::string(name) + "\"}]")[0].fault.garbage,
                  garbage)
            << name;
    // The second rule gives only its path, so these are the values left when a key is absent.
    EXPECT_EQ(rules[1].fault.status, 0);
    EXPECT_FALSE(rules[1].fault.stallAfter);
}

TEST(FaultRules, RefusesMalformedRulesSayingWhy) {
    struct Case {
        const char* json;
        const char* mentions;
    } cases[] = {
        {"{}", "array"},
        {"[{}]", "path"},
        {R"([{"path": "/a", "stall": 3}])", "stall"},
        {R"([{"path": "/a", "status": "404"}])", "status"},
        {R"([{"path": "/a", "garbage": "noise"}])", "garbage"},
        {"[1]", "path"},
        {"not json", "fault rules:1:2: syntax error"},
        {"[{\"path\": \"/a\",\n \"status\": }]", "fault rules:2:12: syntax error"},
        {R"([{"path": "/a", "stallAfter": -1}])", "stallAfter must be 0 or more bytes"},
    };
    for (auto& c : cases) {
        try {
            ParseFaultRules(c.json);
            // Reached only when the parser accepts the text; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}
