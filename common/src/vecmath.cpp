// Matrix and quaternion operations of the common library.
#include "vecmath.h"

#include <cmath>
#include <cstring>

// ---- guarded helpers ----------------------------------------------------------

float mathClamp(float v) {
    // NaN has to be tested first, since it fails both comparisons below and would be returned as
    // it is. Infinities end at the largest magnitude of their sign.
    if (std::isnan(v)) return kMathFloatMax;
    if (v > kMathFloatMax) return kMathFloatMax;
    if (v < -kMathFloatMax) return -kMathFloatMax;
    return v;
}

float mathSafeDiv(float a, float b) {
    if (b == 0.0f) {
        // Negative zero also equals 0.0f, so the sign bits decide: 1 / -0 gives the negative
        // limit, 0 / 0 the positive one.
        bool negative = std::signbit(a) != std::signbit(b);
        return negative ? -kMathFloatMax : kMathFloatMax;
    }
    return mathClamp(a / b);
}

float mathSafeRecip(float v) { return mathSafeDiv(1.0f, v); }

// The sign is dropped rather than producing NaN: -4 gives 2.
float mathSafeSqrt(float v) { return std::sqrt(std::fabs(v)); }

float mathSafeAcos(float v) {
    // Rounding can push a dot product of unit vectors just past 1, where acos would return NaN.
    if (v > 1.0f) v = 1.0f;
    if (v < -1.0f) v = -1.0f;
    return std::acos(v);
}

s32 mathFloatToInt(float v) {
    if (std::isnan(v)) return 0;
    // Converting a float outside the integer range is undefined in C++, so both ends saturate
    // before the cast. Inside the range it cuts toward zero: -2.7 gives -2.
    if (v >= 2147483648.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<s32>(v);
}

// Leaves values below 16 turns alone and reduces larger ones, keeping their sign. With a turn of
// 360, 5000 comes back unchanged and 6000 becomes 240.
float mathNearTurn(float v, float turn) {
    if (!std::isfinite(v)) return 0.0f;
    if (std::fabs(v) < 16.0f * turn) return v;
    return std::fmod(v, turn);
}

float Vector3d::Length() const { return mathSafeSqrt(LengthSqr()); }

Vector3d Vector3d::Normalized() const {
    // A zero vector stays zero: the reciprocal is the largest finite value, and 0 times that is
    // still 0.
    float r = mathSafeRecip(Length());
    return Vector3d(mathClamp(x * r), mathClamp(y * r), mathClamp(z * r));
}

// ---- matrices -------------------------------------------------------------------

Matrix Matrix::Identity() {
    Matrix r;
    std::memset(r.m, 0, sizeof r.m);
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
}

// Equals the product of a z, an x and a y rotation in that order, so a row vector is turned about
// z first. Angles are in radians.
Matrix& Matrix::operator=(const xyzAngle& a) {
    const float sx = std::sin(a.x), cx = std::cos(a.x);
    const float sy = std::sin(a.y), cy = std::cos(a.y);
    const float sz = std::sin(a.z), cz = std::cos(a.z);
    m[0][0] = cz * cy + sx * sy * sz;
    m[0][1] = -cx * sz;
    m[0][2] = -sy * cz + sx * cy * sz;
    m[0][3] = 0.0f;
    m[1][0] = sz * cy - sx * sy * cz;
    m[1][1] = cx * cz;
    m[1][2] = -sy * sz - sx * cy * cz;
    m[1][3] = 0.0f;
    m[2][0] = cx * sy;
    m[2][1] = sx;
    m[2][2] = cx * cy;
    m[2][3] = 0.0f;
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    return *this;
}

// Needs a unit quaternion; nothing here normalises it. With z and w both 0.7071, a quarter turn,
// the row vector (1, 0, 0) goes to (0, 1, 0).
Matrix& Matrix::operator=(const Quaternion& q) {
    m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    m[0][1] = 2.0f * (q.x * q.y + q.z * q.w);
    m[0][2] = 2.0f * (q.x * q.z - q.y * q.w);
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * (q.x * q.y - q.z * q.w);
    m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    m[1][2] = 2.0f * (q.y * q.z + q.x * q.w);
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * (q.x * q.z + q.y * q.w);
    m[2][1] = 2.0f * (q.y * q.z - q.x * q.w);
    m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    m[2][3] = 0.0f;
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    return *this;
}

namespace {

// acc = row0*v[0]; acc += row1*v[1]; acc += row2*v[2]; out = acc + row3*v[3]:
// the order of the vector unit's multiply-accumulate.
void rowTimes(const float v[4], const Matrix& b, float out[4]) {
    // Float addition is not associative, so regrouping these sums can change the last bits of a
    // result.
    for (int c = 0; c < 4; c++) {
        float acc = b.m[0][c] * v[0];
        acc = acc + b.m[1][c] * v[1];
        acc = acc + b.m[2][c] * v[2];
        out[c] = acc + b.m[3][c] * v[3];
    }
}

}  // namespace

// The left matrix acts first: p * (a * b) is (p * a) * b. The separate result allows assigning the
// product back to an operand.
Matrix Matrix::operator*(const Matrix& b) const {
    Matrix r;
    for (int i = 0; i < 4; i++) rowTimes(m[i], b, r.m[i]);
    return r;
}

// Translation lies in row 3 and is scaled by w, so a point with w 0 is turned but not moved.
Point4d operator*(const Point4d& p, const Matrix& m) {
    const float v[4] = {p.x, p.y, p.z, p.w};
    float o[4];
    rowTimes(v, m, o);
    return Point4d(o[0], o[1], o[2], o[3]);
}

// Starting from the identity fills row and column 3 and is the result for an axis of almost no
// length. A quarter turn about z takes (1, 0, 0) to (0, -1, 0), opposite in sense to the matrix of
// a quaternion with that axis and angle.
void Matrix::SetArbitraryRotation(const Vector3d& axisIn, float angle) {
    *this = Identity();
    Vector3d axis = axisIn;
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len < 1e-8f) return;
    // An axis already of unit length within this band is used as given.
    if (len > 1.0000009f || len < 0.99999f) {
        axis.x = axis.x / len;
        axis.y = axis.y / len;
        axis.z = axis.z / len;
    }
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    m[0][0] = t * x * x + c;
    m[0][1] = t * x * y - s * z;
    m[0][2] = t * x * z + s * y;
    m[1][0] = t * x * y + s * z;
    m[1][1] = t * y * y + c;
    m[1][2] = t * y * z - s * x;
    m[2][0] = t * x * z - s * y;
    m[2][1] = t * y * z + s * x;
    m[2][2] = t * z * z + c;
}

// The new rotation is multiplied on the right, so it acts after the existing transform and turns
// its translation too.
void Matrix::ArbitraryRotate(const Vector3d& axis, float angle) {
    if (angle == 0.0f) return;
    Matrix r;
    r.SetArbitraryRotation(axis, angle);
    *this = *this * r;
}

float _det3x3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) {
    return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
}

namespace {

// The sixteen elements named by column letter and row number.
struct Elements {
    float a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, a4, b4, c4, d4;
    explicit Elements(const Matrix* in)
        : a1(in->m[0][0]), b1(in->m[0][1]), c1(in->m[0][2]), d1(in->m[0][3]),
          a2(in->m[1][0]), b2(in->m[1][1]), c2(in->m[1][2]), d2(in->m[1][3]),
          a3(in->m[2][0]), b3(in->m[2][1]), c3(in->m[2][2]), d3(in->m[2][3]),
          a4(in->m[3][0]), b4(in->m[3][1]), c4(in->m[3][2]), d4(in->m[3][3]) {}
};

}  // namespace

// Each element is the signed determinant left after removing one row and one column, stored
// transposed: out->m[1][0] leaves out row 0 and column 1. The elements are copied first, so in and
// out may be the same matrix.
void _adjoint(const Matrix* in, Matrix* out) {
    const Elements e(in);
    out->m[0][0] = _det3x3(e.b2, e.b3, e.b4, e.c2, e.c3, e.c4, e.d2, e.d3, e.d4);
    out->m[1][0] = -_det3x3(e.a2, e.a3, e.a4, e.c2, e.c3, e.c4, e.d2, e.d3, e.d4);
    out->m[2][0] = _det3x3(e.a2, e.a3, e.a4, e.b2, e.b3, e.b4, e.d2, e.d3, e.d4);
    out->m[3][0] = -_det3x3(e.a2, e.a3, e.a4, e.b2, e.b3, e.b4, e.c2, e.c3, e.c4);
    out->m[0][1] = -_det3x3(e.b1, e.b3, e.b4, e.c1, e.c3, e.c4, e.d1, e.d3, e.d4);
    out->m[1][1] = _det3x3(e.a1, e.a3, e.a4, e.c1, e.c3, e.c4, e.d1, e.d3, e.d4);
    out->m[2][1] = -_det3x3(e.a1, e.a3, e.a4, e.b1, e.b3, e.b4, e.d1, e.d3, e.d4);
    out->m[3][1] = _det3x3(e.a1, e.a3, e.a4, e.b1, e.b3, e.b4, e.c1, e.c3, e.c4);
    out->m[0][2] = _det3x3(e.b1, e.b2, e.b4, e.c1, e.c2, e.c4, e.d1, e.d2, e.d4);
    out->m[1][2] = -_det3x3(e.a1, e.a2, e.a4, e.c1, e.c2, e.c4, e.d1, e.d2, e.d4);
    out->m[2][2] = _det3x3(e.a1, e.a2, e.a4, e.b1, e.b2, e.b4, e.d1, e.d2, e.d4);
    out->m[3][2] = -_det3x3(e.a1, e.a2, e.a4, e.b1, e.b2, e.b4, e.c1, e.c2, e.c4);
    out->m[0][3] = -_det3x3(e.b1, e.b2, e.b3, e.c1, e.c2, e.c3, e.d1, e.d2, e.d3);
    out->m[1][3] = _det3x3(e.a1, e.a2, e.a3, e.c1, e.c2, e.c3, e.d1, e.d2, e.d3);
    out->m[2][3] = -_det3x3(e.a1, e.a2, e.a3, e.b1, e.b2, e.b3, e.d1, e.d2, e.d3);
    out->m[3][3] = _det3x3(e.a1, e.a2, e.a3, e.b1, e.b2, e.b3, e.c1, e.c2, e.c3);
}

float _det4x4(const Matrix* m) {
    const Elements e(m);
    // Expands along row 0, using the same four minors that fill column 0 of the adjoint.
    return e.a1 * _det3x3(e.b2, e.b3, e.b4, e.c2, e.c3, e.c4, e.d2, e.d3, e.d4) -
           e.b1 * _det3x3(e.a2, e.a3, e.a4, e.c2, e.c3, e.c4, e.d2, e.d3, e.d4) +
           e.c1 * _det3x3(e.a2, e.a3, e.a4, e.b2, e.b3, e.b4, e.d2, e.d3, e.d4) -
           e.d1 * _det3x3(e.a2, e.a3, e.a4, e.b2, e.b3, e.b4, e.c2, e.c3, e.c4);
}

Matrix Inverse(const Matrix& m) {
    Matrix out;
    _adjoint(&m, &out);
    const float d = _det4x4(&m);
    if (d == 0.0f) return out;  // singular: the adjoint, unscaled
    // A scale of 2 on three axes has determinant 8 and adjoint element 4, giving 0.5. The clamp
    // keeps elements finite when the determinant is tiny.
    const float r = mathSafeRecip(d);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) out.m[i][j] = mathClamp(out.m[i][j] * r);
    return out;
}

// Valid only for a rotation plus translation, where the transpose undoes the rotation and the old
// translation is turned back and negated. A scale of 2 would stay 2 instead of becoming 0.5; such
// matrices need Inverse.
Matrix FastInverse(const Matrix& m) {
    Matrix r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) r.m[i][j] = m.m[j][i];
        r.m[i][3] = 0.0f;
    }
    const float tx = m.m[3][0], ty = m.m[3][1], tz = m.m[3][2];
    for (int j = 0; j < 3; j++) r.m[3][j] = -(tx * m.m[j][0] + ty * m.m[j][1] + tz * m.m[j][2]);
    r.m[3][3] = m.m[3][3];
    return r;
}

// Builds a local-to-world frame at from whose z row points to to; a view matrix is its inverse.
// Looking along +z with up +y gives the identity rotation. With up parallel to the direction, the
// first two rows come out zero.
Matrix FromTo(const Point3d& from, const Point3d& to, const Vector3d& up) {
    const Vector3d d(to.x - from.x, to.y - from.y, to.z - from.z);
    const Vector3d f = d.Normalized();
    const Vector3d r = up.Cross(d).Normalized();
    const Vector3d u = d.Cross(r).Normalized();
    Matrix out;
    const float rows[4][4] = {
        {r.x, r.y, r.z, 0.0f}, {u.x, u.y, u.z, 0.0f}, {f.x, f.y, f.z, 0.0f}, {from.x, from.y, from.z, 1.0f}};
    std::memcpy(out.m, rows, sizeof rows);
    return out;
}

// Keeps the direction of row 0, takes z from its cross product with row 1 and rebuilds y from
// those two. Rows (2, 0, 0) and (1, 3, 0) give the plain x, y and z axes. The old row 2 is not
// used, so a mirrored matrix loses its mirroring; row 3 stays.
Matrix Normalized(const Matrix& m) {
    const Vector3d row0(m.m[0][0], m.m[0][1], m.m[0][2]);
    const Vector3d row1(m.m[1][0], m.m[1][1], m.m[1][2]);
    const Vector3d xa = row0.Normalized();
    const Vector3d za = xa.Cross(row1).Normalized();
    const Vector3d ya = za.Cross(xa).Normalized();
    Matrix out = m;
    const Vector3d* axes[3] = {&xa, &ya, &za};
    for (int i = 0; i < 3; i++) {
        out.m[i][0] = axes[i]->x;
        out.m[i][1] = axes[i]->y;
        out.m[i][2] = axes[i]->z;
    }
    return out;
}

// ---- quaternions ------------------------------------------------------------------

namespace {
// The axis after each one in the cycle x, y, z: i of 2 gives j of 0 and k of 1.
const int kNext[3] = {1, 2, 0};
}

Quaternion& Quaternion::operator=(const Matrix& m) {
    const float trace = m.m[0][0] + m.m[1][1] + m.m[2][2];
    // A positive trace makes s greater than 1, so the division below cannot blow up.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        w = s / 2.0f;
        const float k = 0.5f / s;
        x = (m.m[1][2] - m.m[2][1]) * k;
        y = (m.m[2][0] - m.m[0][2]) * k;
        z = (m.m[0][1] - m.m[1][0]) * k;
        return *this;
    }
    // Otherwise the largest diagonal element picks the component to solve for, which keeps s at 1
    // or more for a rotation matrix. A half turn about x has the diagonal 1, -1, -1, so i is 0, s
    // is 2, x is 1 and w is 0.
    int i = 0;
    if (m.m[1][1] > m.m[0][0]) i = 1;
    if (m.m[2][2] > m.m[i][i]) i = 2;
    const int j = kNext[i], k = kNext[j];
    const float s = mathSafeSqrt(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.0f);
    float q[3];
    q[i] = s / 2.0f;
    const float f = mathSafeDiv(0.5f, s);
    w = mathClamp((m.m[j][k] - m.m[k][j]) * f);
    q[j] = mathClamp((m.m[i][j] + m.m[j][i]) * f);
    q[k] = mathClamp((m.m[i][k] + m.m[k][i]) * f);
    x = q[0];
    y = q[1];
    z = q[2];
    return *this;
}

// The right operand acts first, the reverse of the matrix product. As a check on the signs below,
// x-unit times y-unit makes C -1, E 1 and F -1, which leaves only z at 1.
Quaternion Quaternion::operator*(const Quaternion& b) const {
    // The eight-multiplication factorisation of the Hamilton product.
    const float A = (w + x) * (b.w + b.x);
    const float B = (z - y) * (b.y - b.z);
    const float C = (w - x) * (b.y + b.z);
    const float D = (y + z) * (b.w - b.x);
    const float E = (x + z) * (b.x + b.y);
    const float F = (x - z) * (b.x - b.y);
    const float G = (w + y) * (b.w - b.z);
    const float H = (w - y) * (b.w + b.z);
    Quaternion r;
    r.w = B + (-E - F + G + H) * 0.5f;
    r.x = A - (E + F + G + H) * 0.5f;
    r.y = C + (E - F + G - H) * 0.5f;
    r.z = D + (E - F - G + H) * 0.5f;
    return r;
}

Quaternion Slerp(float t, Quaternion from, const Quaternion& to) {
    float d = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // q and -q are the same rotation; flipping one end makes the path take the shorter arc.
    if (d < 0.0f) {
        from.x = -from.x;
        from.y = -from.y;
        from.z = -from.z;
        from.w = -from.w;
        d = -d;
    }
    float a, b;
    // For nearly equal ends the sine approaches 0, so plain linear weights replace the division.
    // At right angles with t 0.5 both weights are 0.7071.
    if (1.0f - d > 0.0001f) {
        const float theta = mathSafeAcos(d);
        const float s = std::sin(theta);
        a = std::sin((1.0f - t) * theta) / s;
        b = std::sin(t * theta) / s;
    } else {
        a = 1.0f - t;
        b = t;
    }
    return Quaternion(a * from.x + b * to.x, a * from.y + b * to.y, a * from.z + b * to.z,
                      a * from.w + b * to.w);
}

// ---- projection ------------------------------------------------------------------

namespace {

// The vector unit's float-to-integer conversion, the whole number kept as a float.
float truncToWhole(float v) { return static_cast<float>(mathFloatToInt(v)); }

}  // namespace

// Transforms p, divides x, y and z by w and returns 1 / w. x and y come out in sixteenths, as GS
// vertex coordinates use: 100.3 becomes 1604, which is 100.25. keepDepth leaves z and w unscaled
// by 16; w is not divided in either case. A w of 0 yields the largest finite reciprocal, and the
// conversion then saturates.
float matrixRotTransPers(Point4d* out, const Matrix* m, const Point4d* p, int keepDepth) {
    const Point4d v = *p * *m;
    const float r = mathSafeRecip(v.w);
    const float x = mathClamp(r * v.x), y = mathClamp(r * v.y), z = mathClamp(r * v.z);
    if (keepDepth == 0) {
        *out = Point4d(truncToWhole(16.0f * x), truncToWhole(16.0f * y), truncToWhole(16.0f * z),
                       truncToWhole(16.0f * v.w));
    } else {
        *out = Point4d(truncToWhole(16.0f * x), truncToWhole(16.0f * y), truncToWhole(z), truncToWhole(v.w));
    }
    return r;
}
