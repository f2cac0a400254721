#pragma once
// The real-world sample files live beside the repository (RESIDENT_FIXTURES_DIR), not in it. A test reading
// them skips when they are absent, unless RESIDENT_REQUIRE_FIXTURES=1 (CI sets it): there it fails, so that
// a machine without them cannot pass by skipping.
//
//   TEST(Atlas, Real) { REQUIRE_FIXTURES(kFixtures); ... }
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace testing_support {

inline bool FixturesRequired() {
    const char* value = std::getenv("RESIDENT_REQUIRE_FIXTURES");
    return value && std::string_view(value) == "1";
}

} // namespace testing_support

#define REQUIRE_FIXTURES(dir)                                                                                          \
    if (std::filesystem::is_directory(dir)) {                                                                          \
    } else if (testing_support::FixturesRequired())                                                                    \
        FAIL() << "no fixtures at " << (dir) << " and RESIDENT_REQUIRE_FIXTURES=1";                                    \
    else                                                                                                               \
        GTEST_SKIP() << "no fixtures at " << (dir) << " (set RESIDENT_FIXTURES_DIR)"
