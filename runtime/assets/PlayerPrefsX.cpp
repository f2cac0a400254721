/*
 * Spreads 64-bit integers, colours and vectors over several entries of the preferences store and
 * puts them together again on reading; a boolean takes one entry. Setters and getters meet only in
 * the key suffixes, so both must build the same ones. The entries are written one by one, and a
 * missing one is filled in by itself on reading.
 */
#include "runtime/assets/PlayerPrefsX.h"

#include "engine/io/Prefs.h"

#include <exception>

namespace resident {
namespace {

using engine::Prefs;

// Saved values are found by these suffixes; changing one orphans the entries already stored under
// it.
constexpr const char* kLow = "_lowBits";
constexpr const char* kHigh = "_highBits";
constexpr const char* kRed = "_red";
constexpr const char* kGreen = "_green";
constexpr const char* kBlue = "_blue";
constexpr const char* kAlpha = "_alpha";
constexpr const char* kX = "_x";
constexpr const char* kY = "_y";
constexpr const char* kZ = "_z";

// Both halves go through uint32_t because widening a negative int directly would set the upper 32
// bits: a low half of -1 would swamp the high half.
std::int64_t JoinLong(std::int32_t lowBits, std::int32_t highBits) {
    auto high = static_cast<std::uint64_t>(static_cast<std::uint32_t>(highBits));
    return static_cast<std::int64_t>(high << 32 | static_cast<std::uint32_t>(lowBits));
}

} // namespace

bool PlayerPrefsX::SetBool(const std::string& name, bool value) {
    try {
        Prefs::SetInt(name, value ? 1 : 0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool PlayerPrefsX::GetBool(const std::string& name) {
    return Prefs::GetInt(name) == 1;
}

bool PlayerPrefsX::GetBool(const std::string& name, bool defaultValue) {
    return Prefs::GetInt(name, defaultValue ? 1 : 0) == 1;
}

void PlayerPrefsX::SetLong(const std::string& key, std::int64_t value) {
    LongHalves halves = SplitLong(value);
    Prefs::SetInt(key + kLow, halves.lowBits);
    Prefs::SetInt(key + kHigh, halves.highBits);
}

std::int64_t PlayerPrefsX::GetLong(const std::string& key) {
    return JoinLong(Prefs::GetInt(key + kLow), Prefs::GetInt(key + kHigh));
}

std::int64_t PlayerPrefsX::GetLong(const std::string& key, std::int64_t defaultValue) {
    // Splitting the default lets each half fall back on its own; with both missing they join to
    // exactly defaultValue.
    LongHalves halves = SplitLong(defaultValue);
    return JoinLong(Prefs::GetInt(key + kLow, halves.lowBits), Prefs::GetInt(key + kHigh, halves.highBits));
}

PlayerPrefsX::LongHalves PlayerPrefsX::SplitLong(std::int64_t input) {
    // 5000000000 splits into low 705032704 and high 1; -2 splits into low -2 and high -1. JoinLong
    // restores both.
    auto bits = static_cast<std::uint64_t>(input);
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32))};
}

void PlayerPrefsX::SetColor(const std::string& key, engine::Color color) {
    Prefs::SetFloat(key + kRed, color.r);
    Prefs::SetFloat(key + kGreen, color.g);
    Prefs::SetFloat(key + kBlue, color.b);
    Prefs::SetFloat(key + kAlpha, color.a);
}

engine::Color PlayerPrefsX::GetColor(const std::string& key) {
    return {Prefs::GetFloat(key + kRed, 1.0f), Prefs::GetFloat(key + kGreen, 1.0f), Prefs::GetFloat(key + kBlue, 1.0f),
            Prefs::GetFloat(key + kAlpha, 1.0f)};
}

engine::Color PlayerPrefsX::GetColor(const std::string& key, engine::Color defaultValue) {
    // Only red is tested; once it exists, defaultValue is out of play and other missing components
    // read as 1.
    return Prefs::HasKey(key + kRed) ? GetColor(key) : defaultValue;
}

void PlayerPrefsX::SetVector3(const std::string& key, engine::Vector3 pos) {
    Prefs::SetFloat(key + kX, pos.x);
    Prefs::SetFloat(key + kY, pos.y);
    Prefs::SetFloat(key + kZ, pos.z);
}

engine::Vector3 PlayerPrefsX::GetVector3(const std::string& key) {
    return {Prefs::GetFloat(key + kX, 0.0f), Prefs::GetFloat(key + kY, 0.0f), Prefs::GetFloat(key + kZ, 0.0f)};
}

} // namespace resident
