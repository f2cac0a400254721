#pragma once
// Values the preferences store can't hold directly, kept as groups of its integer and float entries under
// derived keys (the suffix follows the key with no separator):
//   boolean      K                          integer 1 or 0
//   64-bit int   K_lowBits, K_highBits      the low and high 32 bits, each as a signed 32-bit integer
//   colour       K_red, K_green, K_blue, K_alpha  floats
//   vector       K_x, K_y, K_z              floats
// Kit for the game logic; main thread only, like the store.
#include "engine/core/Math.h"

#include <cstdint>
#include <string>

namespace resident {

class PlayerPrefsX {
public:
    enum class ArrayType {
        Float = 0,
        Int32 = 1,
        Bool = 2,
        String = 3,
        Vector2 = 4,
        Vector3 = 5,
        Quaternion = 6,
        Color = 7
    };

    struct LongHalves {
        std::int32_t lowBits;
        std::int32_t highBits;
    };

    // True, or false when the store reported a failure.
    static bool SetBool(const std::string& name, bool value);
    // True exactly when the entry holds 1 (a missing entry reads as 0, or as defaultValue).
    static bool GetBool(const std::string& name);
    static bool GetBool(const std::string& name, bool defaultValue);

    static void SetLong(const std::string& key, std::int64_t value);
    // Missing halves read as 0, or as the matching half of defaultValue.
    static std::int64_t GetLong(const std::string& key);
    static std::int64_t GetLong(const std::string& key, std::int64_t defaultValue);
    static LongHalves SplitLong(std::int64_t input);

    static void SetColor(const std::string& key, engine::Color color);
    // Missing components read as 1.
    static engine::Color GetColor(const std::string& key);
    // defaultValue unless the red entry exists.
    static engine::Color GetColor(const std::string& key, engine::Color defaultValue);

    static void SetVector3(const std::string& key, engine::Vector3 pos);
    // Missing components read as 0.
    static engine::Vector3 GetVector3(const std::string& key);
};

} // namespace resident
