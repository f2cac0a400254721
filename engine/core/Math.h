#pragma once
// Small value types for positions, rotations and colours. Plain structs, no SIMD: the runtime moves a few
// thousand objects at most.
#include <cmath>

namespace engine {

struct Vector2 {
    float x = 0, y = 0;
    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vector2, Vector2) = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(Vector3, Vector3) = default;
    static Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    // Component-wise a / b; a zero divisor gives 0 rather than infinity (a collapsed parent scale).
    static Vector3 InverseScale(Vector3 a, Vector3 b) {
        auto div = [](float n, float d) { return d == 0 ? 0.0f : n / d; };
        return {div(a.x, b.x), div(a.y, b.y), div(a.z, b.z)};
    }
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(Quaternion, Quaternion) = default;
    static Quaternion Identity() { return {}; }
    // Rotation by the given angles in degrees, applied z, then x, then y.
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    Quaternion Inverse() const { return {-x, -y, -z, w}; }
    friend Quaternion operator*(Quaternion a, Quaternion b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    friend Vector3 operator*(Quaternion q, Vector3 v) {
        // v + 2w(u x v) + 2u x (u x v), with u the vector part.
        Vector3 u{q.x, q.y, q.z};
        auto cross = [](Vector3 a, Vector3 b) {
            return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        Vector3 t = cross(u, v) * 2.0f;
        return v + t * q.w + cross(u, t);
    }
};

inline Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    constexpr float half = 3.14159265358979f / 360.0f;
    auto axis = [](float ax, float ay, float az, float angle) {
        float s = std::sin(angle), c = std::cos(angle);
        return Quaternion{ax * s, ay * s, az * s, c};
    };
    return axis(0, 1, 0, yDeg * half) * axis(1, 0, 0, xDeg * half) * axis(0, 0, 1, zDeg * half);
}

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(Color, Color) = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(Rect, Rect) = default;
};

} // namespace engine
