/*
 * Answers platform and language questions from the current Application, converts and generates
 * values, and works on scene objects and event lists in a way that tolerates null. Number texts
 * are read by TryParseNumber: Int, Long and Float reach it through ParseNumber, which throws,
 * while FormatColor calls it directly and falls back to defaults. RandomInt and Random draw from
 * one shared generator behind a mutex; GUID does not use it. The event functions build on each
 * other, from finding a list to clearing one and then all public ones.
 */
#include "runtime/platform/Util.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/ui/SpriteRenderer.h"
#include "runtime/platform/InterfaceManager.h"

#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

namespace resident {
namespace {

using engine::SystemLanguage;

SystemLanguage Language() {
    return engine::Application::Current().systemLanguage();
}

enum class ParseError { None, Invalid, OutOfRange };

// Parses the whole (trimmed) text as T; a leading "+" is allowed, as in ordinary decimal notation.
template <class T> ParseError TryParseNumber(std::string_view text, T& value) {
    text = engine::Trim(text);
    // Needed because from_chars rejects a leading "+". The look at the next character keeps "+-5"
    // invalid, which would otherwise be read as -5.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        return ParseError::OutOfRange;
    // Stopping before the end makes "12x" invalid, and "2.5" when T is an integer. By then value
    // may already hold the 12, so callers must use it only on None.
    if (ec != std::errc() || end != text.data() + text.size())
        return ParseError::Invalid;
    return ParseError::None;
}

template <class T> T ParseNumber(std::string_view text) {
    T value{};
    switch (TryParseNumber(text, value)) {
    case ParseError::None:
        return value;
    case ParseError::OutOfRange:
        throw std::out_of_range("not in range: " + std::string(text));
    case ParseError::Invalid:
        break;
    }
    throw std::invalid_argument("not a number: " + std::string(text));
}

double RoundHalfEven(double x) {
    double r = std::round(x); // ties away from zero
    // On a tie, halving, rounding and doubling gives the even neighbour: 2.5 becomes 2 *
    // round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4.
    if (std::fabs(x - std::trunc(x)) == 0.5)
        r = 2.0 * std::round(x / 2.0);
    return r;
}

// Rounding applies to floating-point input only: the number 2.5 gives 2, while the text "2.5" is
// refused by the integer parser.
template <class I> I ToInteger(const Util::NumberOrText& o) {
    return std::visit(
        [](auto v) -> I {
            using V = decltype(v);
            if constexpr (std::is_same_v<V, std::string_view>) {
                return ParseNumber<I>(v);
            } else if constexpr (std::is_same_v<V, double>) {
                double r = RoundHalfEven(v);
                // Both bounds are powers of two, exact as doubles; the upper one itself is already too big.
                const double bound = std::ldexp(1.0, std::numeric_limits<I>::digits);
                // Written as a negated test so that NaN, for which each comparison is false, is
                // refused too. The check comes after rounding: for int, 2147483647.4 fits, but
                // 2147483647.5 rounds to 2147483648 and throws. Casting an unchecked value would
                // be undefined.
                if (!(r >= -bound && r < bound))
                    throw std::out_of_range("not in range: " + std::to_string(v));
                return static_cast<I>(r);
            } else {
                // in_range compares the mathematical values, so a huge unsigned number is not
                // taken for a negative one.
                if (!std::in_range<I>(v))
                    throw std::out_of_range("not in range: " + std::to_string(v));
                return static_cast<I>(v);
            }
        },
        o.value());
}

float ToSingle(const Util::NumberOrText& o) {
    return std::visit(
        [](auto v) -> float {
            if constexpr (std::is_same_v<decltype(v), std::string_view>)
                return ParseNumber<float>(v);
            else
                return static_cast<float>(v);
        },
        o.value());
}

// Rounds to 2 decimals on the shortest decimal text that reads back as f, so 2.675f (stored as
// 2.67499995...) is the tie it looks like.
float RoundTwoDecimals(float f) {
    if (!std::isfinite(f))
        return f;
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, f, std::chars_format::fixed);
    if (ec != std::errc())
        return f;
    std::string_view s(text, static_cast<std::size_t>(end - text));
    auto dot = s.find('.');
    // With at most two decimals f is already the answer. Past this line the fraction has at least
    // three digits, which the indexing of fraction and rest below relies on.
    if (dot == std::string_view::npos || s.size() - dot - 1 <= 2)
        return f;
    // A fraction longer than two digits means |f| < 2^23, so the scaled value fits in an integer.
    bool negative = s[0] == '-';
    std::string_view whole = s.substr(negative ? 1 : 0, dot - (negative ? 1 : 0));
    std::string_view fraction = s.substr(dot + 1);
    long long scaled = 0;
    for (char c : whole)
        scaled = scaled * 10 + (c - '0');
    scaled = scaled * 100 + (fraction[0] - '0') * 10 + (fraction[1] - '0');
    std::string_view rest = fraction.substr(2);
    // The first dropped digit decides, and on a 5 the digits after it, then parity. For 2.675
    // scaled is 267 and rest is "5": a tie with an odd 267, so it goes up to 268. For 2.665 the
    // even 266 stays.
    bool up = rest[0] > '5' ||
              (rest[0] == '5' && (rest.find_first_not_of('0', 1) != std::string_view::npos || scaled % 2 == 1));
    if (up)
        ++scaled;
    // The two decimals are written one by one to keep a zero: 205 gives "2", "0" and "5", hence
    // 2.05. The sign is added apart because scaled holds the magnitude only.
    std::string rounded = std::string(negative ? "-" : "") + std::to_string(scaled / 100) + "." +
                          std::to_string(scaled % 100 / 10) + std::to_string(scaled % 10);
    return ParseNumber<float>(rounded);
}

// The process's game random source. Any thread may draw from it.
class RandomSource {
public:
    static RandomSource& Instance() {
        static RandomSource source;
        return source;
    }
    // Drawing changes the generator's state, so the lock covers the whole draw. The distribution
    // is passed by value and used once, so it carries nothing over to the next call.
    template <class Distribution> auto Draw(Distribution d) {
        std::lock_guard lock(mutex_);
        return d(engine_);
    }

private:
    // Eight words from the system's random device are mixed into the seed, rather than a single
    // 32-bit one.
    RandomSource() {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        engine_.seed(seed);
    }
    std::mutex mutex_;
    std::mt19937 engine_;
};

} // namespace

// ---- Platform and language ----

bool Util::IsMobile() {
    return engine::Application::Current().isMobilePlatform();
}
bool Util::IsEditor() {
    return engine::Application::Current().isEditor();
}
bool Util::IsAndroid() {
    // In the editor exactly one of IsAndroid and IsIOS is true, as gIsIOS decides. Elsewhere the
    // real platform counts, and both may be false.
    return IsEditor() ? !gIsIOS : engine::Application::Current().platform() == engine::Platform::Android;
}
bool Util::IsIOS() {
    return IsEditor() ? gIsIOS : engine::Application::Current().platform() == engine::Platform::IOS;
}
bool Util::IsIOSCNArea() {
    // The region is asked for only when IsIOS holds, which includes an editor set to answer as
    // iOS.
    return IsIOS() && InterfaceManager::isInCN();
}

bool Util::IsChinese() {
    auto l = Language();
    return l == SystemLanguage::ChineseSimplified || l == SystemLanguage::ChineseTraditional ||
           l == SystemLanguage::Chinese;
}
bool Util::IsSpanish() {
    return Language() == SystemLanguage::Spanish;
}
bool Util::IsRussian() {
    return Language() == SystemLanguage::Russian;
}
bool Util::IsJanpanese() {
    return Language() == SystemLanguage::Japanese;
}
bool Util::IsGerman() {
    return Language() == SystemLanguage::German;
}
bool Util::IsKorean() {
    return Language() == SystemLanguage::Korean;
}

// ---- Logging ----

void Util::Log(std::string_view message) {
    engine::Log::Info(message);
}
void Util::LogWarning(std::string_view message) {
    engine::Log::Warning(message);
}
void Util::LogError(std::string_view message) {
    engine::Log::Error(message);
}

// ---- Conversions, random numbers, identifiers, time ----

int Util::Int(const NumberOrText& o) {
    return ToInteger<int>(o);
}
std::int64_t Util::Long(const NumberOrText& o) {
    return ToInteger<std::int64_t>(o);
}
float Util::Float(const NumberOrText& o) {
    return RoundTwoDecimals(ToSingle(o));
}

int Util::RandomInt(int min, int max) {
    // Also protects the max - 1 below: past this test max exceeds min, so the subtraction cannot
    // overflow. The distribution includes both its bounds, so (0, 3) draws 0, 1 or 2.
    if (max <= min)
        return min;
    return RandomSource::Instance().Draw(std::uniform_int_distribution<int>(min, max - 1));
}

float Util::Random(float min, float max) {
    // An integer step over [0, 2^24] gives both ends exactly; lerp keeps them.
    constexpr std::uint32_t kSteps = 1u << 24;
    auto k = RandomSource::Instance().Draw(std::uniform_int_distribution<std::uint32_t>(0, kSteps));
    // Integers up to 2^24 are exact as floats, and dividing by a power of two adds no error: k = 0
    // gives min and k = 2^24 gives max.
    return std::lerp(min, max, static_cast<float>(k) / static_cast<float>(kSteps));
}

std::string Util::Uid(const std::string& uid) {
    auto last = uid.rfind('_');
    // "a_12_7" gives "7", and a text ending in "_" gives "".
    return last == std::string::npos ? uid : uid.substr(last + 1);
}

std::string Util::GUID() {
    // Identifiers must not repeat across devices, so they come from the system's secure source, not from
    // the game's seeded generator.
    std::array<unsigned char, 16> b{};
    // Failure throws, since going on would build an identifier from the zeros the array starts
    // with.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
        throw std::runtime_error("GUID: no random bytes");
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12: 32 digits and 4 dashes
        // make the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kDigits[b[i] >> 4]);
        out.push_back(kDigits[b[i] & 0xF]);
    }
    return out;
}

std::string Util::GetTimeString() {
    return std::to_string(engine::Engine::Current().GetClock().UtcMillis());
}

engine::Color Util::FormatColor(const std::string& str) {
    engine::Color color{1.0f, 0.87f, 0.87f, 1.0f};
    float* parts[] = {&color.r, &color.g, &color.b};
    std::string_view rest = str;
    for (float* part : parts) {
        auto comma = rest.find(',');
        float value = 0;
        // "0.5,,x" sets red to 0.5 and leaves green and blue at their defaults. Without a comma
        // the whole rest is the part and the loop ends after it; anything after a third comma is
        // ignored. Values are not clamped here.
        if (TryParseNumber(rest.substr(0, comma), value) == ParseError::None)
            *part = value;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return color;
}

// ---- Scene objects ----

engine::SceneObject* Util::Child(engine::SceneObject* go, std::string_view subnode) {
    return go ? go->FindChild(subnode) : nullptr;
}
engine::SceneObject* Util::Child(engine::Transform* go, std::string_view subnode) {
    return go ? Child(&go->gameObject(), subnode) : nullptr;
}
engine::SceneObject* Util::Peer(engine::SceneObject* go, std::string_view subnode) {
    return go ? Child(go->parent(), subnode) : nullptr;
}
engine::SceneObject* Util::Peer(engine::Transform* go, std::string_view subnode) {
    return go ? Peer(&go->gameObject(), subnode) : nullptr;
}

void Util::Enable(engine::Behaviour* behaviour, bool enable) {
    if (behaviour)
        behaviour->SetEnabled(enable);
}

void Util::Enable(engine::SpriteRenderer* render, bool enable) {
    // The cast selects the Behaviour overload; without it this function would call itself
    // endlessly.
    Enable(static_cast<engine::Behaviour*>(render), enable);
}

void Util::ClearChild(engine::Transform* go) {
    if (!go)
        return;
    // Going from the last child down keeps the remaining indices valid even if a destroyed child
    // leaves the list at once. The decrement inside the test lets the unsigned index stop at 0.
    for (std::size_t i = go->childCount(); i-- > 0;)
        engine::Object::Destroy(&go->GetChild(i)->gameObject());
}

// ---- Event handlers ----

std::optional<std::vector<engine::HandlerId>> Util::GetObjectEventList(engine::NamedEventSource* p_Object,
                                                                       std::string_view p_EventName) {
    if (!p_Object)
        return std::nullopt;
    engine::HandlerListBase* list = p_Object->FindEvent(p_EventName);
    if (!list)
        return std::nullopt;
    auto handlers = list->Handlers();
    if (handlers.empty())
        return std::nullopt;
    return handlers;
}

void Util::ClearEvents(engine::NamedEventSource* objectHasEvents, std::string_view eventName) {
    auto handlers = GetObjectEventList(objectHasEvents, eventName);
    if (!handlers)
        return;
    // The list is there, since handlers were just found on it. The loop runs over the returned
    // vector of ids, so removing from the list does not disturb it.
    engine::HandlerListBase* list = objectHasEvents->FindEvent(eventName);
    for (engine::HandlerId id : *handlers)
        list->Remove(id);
}

void Util::ClearAllEvents(engine::NamedEventSource* objectHasEvents) {
    if (!objectHasEvents)
        return;
    // Private lists are not among these names; ClearEvents can still clear one when given its
    // name.
    for (const std::string& name : objectHasEvents->PublicEventNames())
        ClearEvents(objectHasEvents, name);
}

} // namespace resident
