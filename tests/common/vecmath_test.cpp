/*
 * Checks the scalar, vector, matrix and quaternion maths of vecmath.h against worked values and
 * known identities. Points are rows multiplied from the left, so row 3 of a matrix holds the
 * translation and row 2 the image of +z, and the expected numbers rest on that. Results that float
 * arithmetic should give exactly are compared with same() or EXPECT_EQ, rounded ones with a
 * tolerance. The tests share only constants and small builders; rigid() makes its matrix anew on
 * each call, so the tests can run in any order.
 */
#include "vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace VORUNDEL_TEST_FILE {

namespace {

// Rounded to float, so the cosine of kPi / 2 is near zero, not zero; checks against a worked angle
// need a tolerance.
constexpr float kPi = 3.14159265f;

Matrix diag(float a, float b, float c, float d) {
    Matrix m = Matrix::Identity();
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    m.m[3][3] = d;
    return m;
}

// Equal element by element (a negated zero cofactor equals zero).
bool same(const Matrix& a, const Matrix& b) {
    // A NaN element compares unequal even to itself, so a matrix that holds one never matches.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (!(a.m[r][c] == b.m[r][c])) return false;
    return true;
}

// The tolerance is absolute, not relative to the element's size. EXPECT_NEAR doesn't stop the
// test, so one call reports every element that is off.
void expectNear(const Matrix& a, const Matrix& b, float eps) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "element " << r << "," << c;
}

// A rotation and a translation.
Matrix rigid() {
    Matrix m;
    m = xyzAngle(0.3f, 1.1f, -0.7f);
    // The translation goes in after the angle assignment, which is expected to give a pure
    // rotation (the EulerMatrix test wants m[3][0] at 0).
    m.m[3][0] = 5.0f;
    m.m[3][1] = -2.0f;
    m.m[3][2] = 12.5f;
    return m;
}

TEST(GuardedMaths, GiveWhatTheConsoleGives) {
    // A zero divisor gives the largest float, signed by both operands' sign bits: 1 / -0 and -0 /
    // 0 are negative, 0 / 0 is positive. 3e38 / 1e-5 would be 3e43, past the float range of about
    // 3.4e38.
    struct Case {
        float a, b, quotient;
    } cases[] = {
        {6.0f, 3.0f, 2.0f},
        {1.0f, 0.0f, kMathFloatMax},
        {-1.0f, 0.0f, -kMathFloatMax},
        {1.0f, -0.0f, -kMathFloatMax},
        {0.0f, 0.0f, kMathFloatMax},
        {-0.0f, 0.0f, -kMathFloatMax},
        {3e38f, 1e-5f, kMathFloatMax},  // overflow clamps
    };
    for (const Case& c : cases) EXPECT_EQ(mathSafeDiv(c.a, c.b), c.quotient) << c.a << " / " << c.b;
    EXPECT_EQ(mathSafeRecip(0.0f), kMathFloatMax);
    // The root is taken of the magnitude, so -4 gives 2. An argument past 1 gives the arc cosine
    // of 1.
    EXPECT_EQ(mathSafeSqrt(-4.0f), 2.0f);
    EXPECT_EQ(mathSafeAcos(1.5f), 0.0f);
    EXPECT_EQ(mathClamp(INFINITY), kMathFloatMax);
    EXPECT_EQ(mathClamp(-INFINITY), -kMathFloatMax);
    EXPECT_EQ(mathClamp(NAN), kMathFloatMax);
    // Float to integer: toward zero, saturating, never undefined.
    const struct {
        float v;
        s32 i;
    } conversions[] = {{1.9f, 1},          {-1.9f, -1},          {3e9f, 2147483647}, {-3e9f, -2147483647 - 1},
                       {INFINITY, 2147483647}, {-INFINITY, -2147483647 - 1}, {NAN, 0},    {2147483520.0f, 2147483520}};
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so it fails if saturation begins too
    // early. The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int.
    for (const auto& c : conversions) EXPECT_EQ(mathFloatToInt(c.v), c.i) << c.v;

    // A vector of length 0 has no direction and must stay zero instead of becoming NaN. The second
    // vector has length 5, hence 0.6 and 0.8.
    const Vector3d zero = Vector3d(0, 0, 0).Normalized();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    const Vector3d n = Vector3d(3, 0, 4).Normalized();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
}

// A value for a wrapping loop: within 16 turns it is left as it is (the loop
// gives what it always gave), farther out it is reduced exactly in constant
// time, and a value that is not finite becomes 0.
TEST(GuardedMaths, ValuesComeNearATurnInConstantTime) {
    // Sixteen turns are about 100.53, so 100 stays as it is. 16 * kTurn is exact in float, the
    // factor being a power of two, and its remainder is 0: the limit itself is already reduced, as
    // the strict bound below demands. 3.4e38 is a whole number, so its remainder by 1 is 0.
    constexpr float kTurn = 6.28318530718f;
    const struct {
        float v, turn, near;
    } cases[] = {
        {1.0f, kTurn, 1.0f},
        {-20.0f, kTurn, -20.0f},
        {100.0f, kTurn, 100.0f},
        {16 * kTurn, kTurn, std::fmod(16 * kTurn, kTurn)},
        {1e30f, kTurn, std::fmod(1e30f, kTurn)},
        {-1e30f, kTurn, std::fmod(-1e30f, kTurn)},
        {3.4e38f, 1.0f, 0.0f},
        {INFINITY, kTurn, 0.0f},
        {-INFINITY, 1.0f, 0.0f},
        {NAN, kTurn, 0.0f},
    };
    for (const auto& c : cases) {
        const float near = mathNearTurn(c.v, c.turn);
        EXPECT_EQ(near, c.near) << c.v;
        EXPECT_LT(std::fabs(near), 16 * c.turn) << c.v;
    }
}

TEST(Point, AssigningAPoint3dKeepsW) {
    // w starts at 7 so that a reset to either 0 or 1 would show.
    Point4d p(1, 2, 3, 7);
    p = Point3d(4, 5, 6);
    EXPECT_EQ(p.w, 7.0f);
    EXPECT_EQ(p.z, 6.0f);
    Point3d q(0, 0, 0);
    q = Point4d(8, 9, 10, 11);
    EXPECT_EQ(q.x, 8.0f);
    EXPECT_EQ(q.z, 10.0f);
}

TEST(Inverse, SingularMatrixGivesItsAdjoint) {
    // Determinant 0: the adjoint comes back unscaled.
    const Matrix m = diag(1, 1, 0, 1);
    EXPECT_EQ(_det4x4(&m), 0.0f);
    // On a diagonal matrix each diagonal element of the adjoint is the product of the other three:
    // for (1, 1, 0, 1) only the third, 1 * 1 * 1, is not 0.
    EXPECT_TRUE(same(Inverse(m), diag(0, 0, 1, 0)));

    // Rank 2: the adjoint is the zero matrix.
    const Matrix rank2 = diag(0, 0, 1, 1);
    Matrix adj;
    _adjoint(&rank2, &adj);
    // With two zeros on the diagonal, every product of three diagonal elements contains at least
    // one of them.
    EXPECT_TRUE(same(adj, diag(0, 0, 0, 0)));
    EXPECT_TRUE(same(Inverse(rank2), adj));
}

TEST(Inverse, ScalesInvertExactly) {
    struct Case {
        float s[4], inv[4];
    } cases[] = {
        {{2, 2, 2, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {{2, 4, 8, 1}, {0.5f, 0.25f, 0.125f, 1}},
        {{-4, 1, 1, 1}, {-0.25f, 1, 1, 1}},
    };
    // Powers of two keep each step exact, so no tolerance is needed: (2, 4, 8, 1) has determinant
    // 64 and cofactors 32, 16, 8 and 64, which over 64 give 0.5, 0.25, 0.125 and 1.
    for (const Case& c : cases) {
        const Matrix inv = Inverse(diag(c.s[0], c.s[1], c.s[2], c.s[3]));
        EXPECT_TRUE(same(inv, diag(c.inv[0], c.inv[1], c.inv[2], c.inv[3]))) << c.s[0] << "," << c.s[1];
    }
}

TEST(Inverse, GeneralMatrixTimesItsInverseIsIdentity) {
    Matrix m = rigid();
    // Scaling one element leaves the rows neither of unit length nor at right angles, so only a
    // full inverse can pass here.
    m.m[0][0] *= 3.0f;
    m.m[2][3] = 0.25f;  // a projective column as well
    expectNear(m * Inverse(m), Matrix::Identity(), 2e-5f);
    EXPECT_NEAR(_det3x3(1, 0, 0, 0, 2, 0, 0, 0, 3), 6.0f, 0.0f);
    // Small whole numbers stay exact: 1 * (45 - 48) - 2 * (36 - 42) + 3 * (32 - 35) = -3 + 12 - 9
    // = 0.
    EXPECT_EQ(_det3x3(1, 2, 3, 4, 5, 6, 7, 8, 9), 0.0f);
}

TEST(FastInverse, UndoesARigidTransformButNotAScale) {
    const Matrix m = rigid();
    expectNear(FastInverse(m) * m, Matrix::Identity(), 2e-6f);
    expectNear(m * FastInverse(m), Matrix::Identity(), 2e-6f);
    // Row 3 is the negated translation projected on the axes; w is kept.
    const Matrix f = FastInverse(m);
    EXPECT_EQ(f.m[0][3], 0.0f);
    EXPECT_EQ(f.m[3][3], 1.0f);

    Matrix scaled = m;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) scaled.m[r][c] *= 2.0f;
    // The transposed axes carry the factor 2 as well, so the product has 2 * 2 = 4 where a true
    // inverse would give 1.
    EXPECT_NEAR((FastInverse(scaled) * scaled).m[0][0], 4.0f, 1e-5f);
}

TEST(ArbitraryRotation, AxisRules) {
    Matrix m;
    // The angle is not 0, so it is the axis, too short to give a direction, that makes the result
    // the identity.
    m.SetArbitraryRotation(Vector3d(0, 0, 0), 1.0f);
    EXPECT_TRUE(same(m, Matrix::Identity()));
    m.SetArbitraryRotation(Vector3d(0, 1e-9f, 0), 1.0f);
    EXPECT_TRUE(same(m, Matrix::Identity()));

    Matrix a, b;
    a.SetArbitraryRotation(Vector3d(0, 2, 0), kPi / 2);
    b.SetArbitraryRotation(Vector3d(0, 1, 0), kPi / 2);
    EXPECT_TRUE(same(a, b));
    // The sense is opposite to xyzAngle's heading: a quarter turn about +y takes +z to -x here,
    // and to +x in the EulerMatrix test.
    EXPECT_NEAR(b.m[2][0], -1.0f, 1e-6f);
    EXPECT_NEAR(b.m[0][2], 1.0f, 1e-6f);

    // An axis within the unit band is used as given, not normalised.
    Matrix c;
    c.SetArbitraryRotation(Vector3d(0, 1.0000005f, 0), kPi / 2);
    // By the usual axis-angle formula this element is y * y + (1 - y * y) * cos, which is 1 for a
    // unit y axis. With y left at 1.0000005 the square is about 1.000001, so a value above 1 shows
    // the axis was not normalised.
    EXPECT_GT(c.m[1][1], 1.0f);

    // ArbitraryRotate: nothing for angle 0, else this * rotation.
    Matrix t = rigid();
    t.ArbitraryRotate(Vector3d(1, 0, 0), 0.0f);
    EXPECT_TRUE(same(t, rigid()));
    t.ArbitraryRotate(Vector3d(1, 0, 0), 0.5f);
    Matrix r;
    r.SetArbitraryRotation(Vector3d(1, 0, 0), 0.5f);
    // The rotation is multiplied on the right, so it acts after what t already does and turns the
    // translation too.
    EXPECT_TRUE(same(t, rigid() * r));
}

TEST(EulerMatrix, HeadingZeroFacesPlusZAndAQuarterTurnPlusX) {
    struct Case {
        xyzAngle a;
        float row2[3];
    } cases[] = {
        {xyzAngle(0, 0, 0), {0, 0, 1}},
        {xyzAngle(0, kPi / 2, 0), {1, 0, 0}},
        {xyzAngle(kPi / 2, 0, 0), {0, 1, 0}},
        {xyzAngle(0, kPi, 0), {0, 0, -1}},
    };
    for (const Case& c : cases) {
        Matrix m;
        m = c.a;
        for (int i = 0; i < 3; i++) EXPECT_NEAR(m.m[2][i], c.row2[i], 1e-6f);
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[3][0], 0.0f);
        // A determinant of 1 rules out a scale and also a mirrored axis, which would give -1.
        EXPECT_NEAR(_det4x4(&m), 1.0f, 1e-5f);
    }
    Matrix id;
    id = xyzAngle(0, 0, 0);
    EXPECT_TRUE(same(id, Matrix::Identity()));
}

TEST(QuaternionMatrix, RoundTripGivesTheSameOrNegatedQuaternion) {
    const float h = std::sqrt(0.5f);
    // For a unit quaternion the trace of the 3x3 part is 4 * w * w - 1: 3 for the identity, but -1
    // for the half turns, where w is 0 and cannot serve as a divisor.
    const Quaternion cases[] = {
        {0, 0, 0, 1},          // trace branch
        {1, 0, 0, 0},          // half turns: each diagonal branch
        {0, 1, 0, 0},
        {0, 0, 1, 0},
        {h, 0, 0, h},
        {0.5f, -0.5f, 0.5f, 0.5f},
        {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f},
        {0.7302967f, -0.5477226f, 0.3651484f, -0.1825742f},  // w < 0 comes back negated
    };
    for (const Quaternion& q : cases) {
        Matrix m;
        m = q;
        Quaternion back;
        back = m;
        // q and -q give the same matrix, so the sign cannot survive the trip. The dot product
        // tells which of the two came back.
        const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 2e-6f);
        EXPECT_NEAR(back.y * sign, q.y, 2e-6f);
        EXPECT_NEAR(back.z * sign, q.z, 2e-6f);
        EXPECT_NEAR(back.w * sign, q.w, 2e-6f);
    }
}

TEST(QuaternionProduct, FactorisedFormIsTheHamiltonProduct) {
    const Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
    struct Case {
        Quaternion a, b, product;
    } exact[] = {
        {i, j, k},
        {j, k, i},
        {k, i, j},
        {j, i, Quaternion(0, 0, -1, 0)},
        {i, i, Quaternion(0, 0, 0, -1)},
    };
    for (const Case& c : exact) {
        const Quaternion p = c.a * c.b;
        EXPECT_EQ(p.x, c.product.x);
        EXPECT_EQ(p.y, c.product.y);
        EXPECT_EQ(p.z, c.product.z);
        EXPECT_EQ(p.w, c.product.w);
    }
    // Neither factor is of unit length (the squares sum to 0.95 and 0.9625), so a product that
    // normalised its result would fail.
    const Quaternion a(0.1f, -0.7f, 0.3f, 0.6f), b(-0.4f, 0.2f, 0.8f, 0.35f);
    const Quaternion p = a * b;
    EXPECT_NEAR(p.x, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, 1e-6f);
    EXPECT_NEAR(p.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, 1e-6f);
    EXPECT_NEAR(p.z, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, 1e-6f);
    EXPECT_NEAR(p.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, 1e-6f);
}

TEST(Slerp, EndsHalfwayAndShortArc) {
    const float h = std::sqrt(0.5f);
    const Quaternion id(0, 0, 0, 1), quarter(0, h, 0, h);
    const Quaternion a = Slerp(0.0f, id, quarter), b = Slerp(1.0f, id, quarter);
    EXPECT_NEAR(a.w, 1.0f, 1e-6f);
    EXPECT_NEAR(b.y, h, 1e-6f);
    const Quaternion mid = Slerp(0.5f, id, quarter);  // 45 degrees about y
    // A quaternion holds half the angle: 45 degrees about y gives the sine and cosine of kPi / 8.
    EXPECT_NEAR(mid.y, std::sin(kPi / 8), 1e-6f);
    EXPECT_NEAR(mid.w, std::cos(kPi / 8), 1e-6f);

    // The shorter arc: halfway to the negated quarter turn is 45 degrees, not 135.
    const Quaternion negQuarter(0, -h, 0, -h);
    const Quaternion shortMid = Slerp(0.5f, id, negQuarter);
    EXPECT_NEAR(std::fabs(shortMid.y), std::sin(kPi / 8), 1e-6f);
    EXPECT_NEAR(std::fabs(shortMid.w), std::cos(kPi / 8), 1e-6f);

    // A quaternion and its negation: the same rotation for every t.
    const Quaternion q(0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f);
    const Quaternion neg(-q.x, -q.y, -q.z, -q.w);
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        // The dot product of q and neg is about -1, an arc of half a circle whose sine is near 0;
        // without turning one of them round, the weights would divide by it.
        const Quaternion s = Slerp(t, q, neg);
        EXPECT_NEAR(std::fabs(s.x * q.x + s.y * q.y + s.z * q.z + s.w * q.w), 1.0f, 1e-5f) << t;
    }
    // Nearly equal quaternions interpolate linearly (no division by sin 0).
    const Quaternion near1(0, 0.001f, 0, 0.9999995f);
    const Quaternion l = Slerp(0.5f, id, near1);
    // Compared exactly: plain linear weights give 0.5 * 0 + 0.5 * 0.001.
    EXPECT_EQ(l.y, 0.5f * 0.001f);
}

TEST(MatrixRotTransPers, TruncatesTowardZero) {
    struct Case {
        Point4d p;
        float w;  // m[3][3]
        int keepDepth;
        Point4d out;
        float r;
    } cases[] = {
        {Point4d(1.99f, -2.99f, 0.5f, 1), 1, 0, Point4d(31, -47, 8, 16), 1.0f},
        {Point4d(1.99f, -2.99f, 0.5f, 1), 1, 1, Point4d(31, -47, 0, 1), 1.0f},
        {Point4d(100, 50, 30, 1), 4, 0, Point4d(400, 200, 120, 64), 0.25f},
        {Point4d(100, 50, 30, 1), 4, 1, Point4d(400, 200, 7, 4), 0.25f},
        {Point4d(-0.06f, 0.06f, -0.9f, 1), 1, 1, Point4d(0, 0, 0, 1), 1.0f},
    };
    // x and y are divided by w, multiplied by 16 and cut: 1.99 * 16 = 31.84 gives 31, and -47.84
    // gives -47 where rounding down would give -48. With w 4, z is 30 / 4 * 16 = 120 and w 4 * 16
    // = 64; keepDepth leaves out the 16 for these two, so z is 7.5 cut to 7 and w stays 4.
    for (const Case& c : cases) {
        Matrix m = Matrix::Identity();
        m.m[3][3] = c.w;
        Point4d out;
        const float r = matrixRotTransPers(&out, &m, &c.p, c.keepDepth);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
        EXPECT_EQ(out.z, c.out.z);
        EXPECT_EQ(out.w, c.out.w);
    }
    // A point with w 0 after the transform gives saturated whole numbers, never NaN.
    Matrix zero = Matrix::Identity();
    zero.m[3][3] = 0.0f;
    const Point4d p(1, -1, 0, 1);
    Point4d out;
    EXPECT_EQ(matrixRotTransPers(&out, &zero, &p, 0), kMathFloatMax);
    // 2147483647 has no float of its own; the literal rounds to 2147483648, as the saturated
    // integer does when stored as a float.
    EXPECT_EQ(out.x, 2147483647.0f);
    EXPECT_EQ(out.y, -2147483648.0f);
    EXPECT_EQ(out.z, 0.0f);
}

TEST(MatrixProduct, AppliesTheLeftMatrixFirst) {
    Matrix move = Matrix::Identity();
    move.m[3][0] = 10.0f;
    Matrix turn;
    turn = xyzAngle(0, kPi / 2, 0);
    // Move along x, then turn: the point ends up on the z axis.
    const Point4d p = Point4d(0, 0, 0, 1) * (move * turn);
    // In the other order the turn would leave the origin where it is and the move would end at x =
    // 10. The sign of z is left open, since only the order is under test.
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(p.z), 10.0f, 1e-5f);
}

TEST(FromTo, BuildsAnOrthonormalLookAt) {
    // The target is 10 units away, so an axis left unnormalised would show 10 instead of 1. Row 3
    // takes the first point.
    const Matrix m = FromTo(Point3d(1, 2, 3), Point3d(1, 2, 13), Vector3d(0, 1, 0));
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f);  // forward
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f);  // right = up x forward
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    EXPECT_EQ(m.m[3][0], 1.0f);
    EXPECT_EQ(m.m[3][2], 3.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);

    Matrix skew = rigid();
    skew.m[1][0] += 0.2f;
    skew.m[0][0] *= 3.0f;
    // FastInverse only undoes unit axes at right angles, so the product below is the identity only
    // if Normalized has removed both the skew and the scale.
    const Matrix n = Normalized(skew);
    expectNear(n * FastInverse(n), Matrix::Identity(), 2e-6f);
    EXPECT_EQ(n.m[3][2], skew.m[3][2]);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
