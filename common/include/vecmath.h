// The vector maths types shared by the whole program, and the matrix and
// quaternion operations of the common library.
//
// Points and vectors are row vectors multiplied on the left (p' = p * M).
// Rows 0..2 of a transform are the images of the x, y and z axes, row 3 the
// translation. A * B is "A, then B".
//
// Everything is single precision. The console's FPU and vector units never
// produce NaN or infinity: they clamp to the largest float. Code that can
// divide by zero or normalise a zero vector uses the guarded helpers below,
// which give what the console gives.
#pragma once
#include <cstddef>
#include "plt/types.h"

// ---- guarded helpers ----------------------------------------------------------

constexpr float kMathFloatMax = 3.40282347e+38f;

// Clamps an infinity to the largest float of its sign (NaN becomes +max),
// as the console's FPU does with an overflowing result.
float mathClamp(float v);
// a / b as the console computes it: a zero divisor gives the largest float
// with the sign of a XOR the sign of b (0/0 included).
float mathSafeDiv(float a, float b);
// 1 / v under the same rule.
float mathSafeRecip(float v);
// The console's square root takes the magnitude of a negative input.
float mathSafeSqrt(float v);
// acos with its argument clamped to [-1, 1].
float mathSafeAcos(float v);
// The console's float-to-integer conversion: toward zero, saturating at the
// 32-bit range (a NaN, which the console never makes, gives 0). A C++ cast
// of a value outside the range is undefined.
s32 mathFloatToInt(float v);
// A value that a wrapping loop (`while (a >= turn) a -= turn;`) steps back
// into range, brought first to within 16 turns of zero in constant time
// (fmod is exact, so values already that close are returned as they are and
// the loop after it gives the same result); a value that is not finite
// becomes 0. A loop stepping by one turn never ends on 1e30 or infinity.
float mathNearTurn(float v, float turn);

// ---- small types ---------------------------------------------------------------

struct Point4d;

struct Point3d {
    float x, y, z;
    Point3d() = default;
    constexpr Point3d(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Point3d& operator=(const Point4d& p);
};
static_assert(sizeof(Point3d) == 12);

struct alignas(16) Point4d {
    float x, y, z, w;
    Point4d() = default;
    constexpr Point4d(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Copies x, y and z; w keeps its value.
    Point4d& operator=(const Point3d& p) {
        x = p.x;
        y = p.y;
        z = p.z;
        return *this;
    }
};
static_assert(sizeof(Point4d) == 16 && alignof(Point4d) == 16);

inline Point3d& Point3d::operator=(const Point4d& p) {
    x = p.x;
    y = p.y;
    z = p.z;
    return *this;
}

struct Point2d {
    float x, y;
    Point2d() = default;
    constexpr Point2d(float x_, float y_) : x(x_), y(y_) {}
};
static_assert(sizeof(Point2d) == 8);

struct Vector3d {
    float x, y, z;
    Vector3d() = default;
    constexpr Vector3d(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vector3d operator+(const Vector3d& b) const { return Vector3d(x + b.x, y + b.y, z + b.z); }
    Vector3d operator-(const Vector3d& b) const { return Vector3d(x - b.x, y - b.y, z - b.z); }
    Vector3d operator*(float s) const { return Vector3d(x * s, y * s, z * s); }
    float Dot(const Vector3d& b) const { return x * b.x + y * b.y + z * b.z; }
    Vector3d Cross(const Vector3d& b) const {
        return Vector3d(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }
    float LengthSqr() const { return x * x + y * y + z * z; }
    float Length() const;
    // Unit vector in the same direction; the zero vector stays zero (the
    // console multiplies by a clamped reciprocal: 0 * max = 0).
    Vector3d Normalized() const;
};
static_assert(sizeof(Vector3d) == 12);

struct Vector2d {
    float x, y;
    Vector2d() = default;
    constexpr Vector2d(float x_, float y_) : x(x_), y(y_) {}
};
static_assert(sizeof(Vector2d) == 8);

struct alignas(16) Vector4d {
    float x, y, z, w;
    Vector4d() = default;
    constexpr Vector4d(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};
static_assert(sizeof(Vector4d) == 16);

// Three Euler angles in radians.
struct xyzAngle {
    float x, y, z;
    xyzAngle() = default;
    constexpr xyzAngle(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};
static_assert(sizeof(xyzAngle) == 12);

struct Rgba {
    u8 r, g, b, a;
    Rgba() = default;
    constexpr Rgba(u8 r_, u8 g_, u8 b_, u8 a_) : r(r_), g(g_), b(b_), a(a_) {}
    void set(u8 r_, u8 g_, u8 b_, u8 a_) {
        r = r_;
        g = g_;
        b = b_;
        a = a_;
    }
};
static_assert(sizeof(Rgba) == 4);

struct Quaternion;

// 4 x 4, row-major: m[r][c] is row r, column c.
struct alignas(16) Matrix {
    float m[4][4];

    Matrix() = default;
    static Matrix Identity();

    Matrix& operator=(const xyzAngle& a);
    Matrix& operator=(const Quaternion& q);
    // this * b, a four-wide multiply-accumulate per row (row0*x + row1*y + row2*z + row3*w).
    Matrix operator*(const Matrix& b) const;

    // The rotation by `angle` radians about `axis`; translation 0.
    void SetArbitraryRotation(const Vector3d& axis, float angle);
    // this = this * rotation; nothing for angle 0.
    void ArbitraryRotate(const Vector3d& axis, float angle);
};
static_assert(sizeof(Matrix) == 64 && alignof(Matrix) == 16);
static_assert(offsetof(Matrix, m[3][0]) == 48);

struct alignas(16) Quaternion {
    float x, y, z, w;
    Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    Quaternion& operator=(const Matrix& m);
    // The Hamilton product this * b.
    Quaternion operator*(const Quaternion& b) const;
};
static_assert(sizeof(Quaternion) == 16 && offsetof(Quaternion, w) == 12);

// p * m with all four components.
Point4d operator*(const Point4d& p, const Matrix& m);

// Spherical interpolation along the shorter arc; t 0 gives from, 1 gives to.
Quaternion Slerp(float t, Quaternion from, const Quaternion& to);
// General inverse by adjoint and determinant; a singular matrix gives its adjoint.
Matrix Inverse(const Matrix& m);
// Inverse of a rotation-plus-translation matrix (no scale).
Matrix FastInverse(const Matrix& m);
// Look-at: rows (right, 0), (up', 0), (forward, 0), (from, 1).
Matrix FromTo(const Point3d& from, const Point3d& to, const Vector3d& up);
// The rotation rebuilt orthonormal from rows 0 and 1; translation kept.
Matrix Normalized(const Matrix& m);
// Transforms and projects to GS 12.4 screen coordinates; returns 1/w.
float matrixRotTransPers(Point4d* out, const Matrix* m, const Point4d* p, int keepDepth);

void _adjoint(const Matrix* in, Matrix* out);
float _det4x4(const Matrix* m);
float _det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3);
