// The geometry types UIKit passes by value: points, sizes and rectangles of
// doubles, with the encodings the runtime compares on every checked send.
#pragma once

#include "objc/encoding.h"

using CGFloat = double;

struct CGPoint {
    double x = 0, y = 0;
};
struct CGSize {
    double width = 0, height = 0;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
};

namespace objc {
template <>
struct TypeEncoding<CGPoint> {
    static constexpr FixedString value{"{CGPoint=dd}"};
};
template <>
struct TypeEncoding<CGSize> {
    static constexpr FixedString value{"{CGSize=dd}"};
};
template <>
struct TypeEncoding<CGRect> {
    static constexpr FixedString value{"{CGRect={CGPoint=dd}{CGSize=dd}}"};
};
}  // namespace objc

inline constexpr CGPoint CGPointZero{0, 0};
inline constexpr CGSize CGSizeZero{0, 0};
inline constexpr CGRect CGRectZero{{0, 0}, {0, 0}};

inline constexpr CGPoint CGPointMake(double x, double y) { return {x, y}; }
inline constexpr CGSize CGSizeMake(double width, double height) { return {width, height}; }
inline constexpr CGRect CGRectMake(double x, double y, double width, double height) {
    return {{x, y}, {width, height}};
}

// Rectangles with a negative size are read the way the phone reads them:
// the minimum edge is the smaller coordinate.
inline double CGRectGetMinX(CGRect r) { return __builtin_fmin(r.origin.x, r.origin.x + r.size.width); }
inline double CGRectGetMaxX(CGRect r) { return __builtin_fmax(r.origin.x, r.origin.x + r.size.width); }
inline double CGRectGetMinY(CGRect r) { return __builtin_fmin(r.origin.y, r.origin.y + r.size.height); }
inline double CGRectGetMaxY(CGRect r) { return __builtin_fmax(r.origin.y, r.origin.y + r.size.height); }
inline double CGRectGetMidX(CGRect r) { return r.origin.x + r.size.width / 2; }
inline double CGRectGetMidY(CGRect r) { return r.origin.y + r.size.height / 2; }
inline double CGRectGetWidth(CGRect r) { return __builtin_fabs(r.size.width); }
inline double CGRectGetHeight(CGRect r) { return __builtin_fabs(r.size.height); }

// Half-open, as on the phone: a point on the maximum edge is outside.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}
inline bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; }
inline bool CGSizeEqualToSize(CGSize a, CGSize b) { return a.width == b.width && a.height == b.height; }
inline bool CGRectEqualToRect(CGRect a, CGRect b) {
    return CGPointEqualToPoint(a.origin, b.origin) && CGSizeEqualToSize(a.size, b.size);
}
inline CGRect CGRectOffset(CGRect r, double dx, double dy) {
    return {{r.origin.x + dx, r.origin.y + dy}, r.size};
}
inline CGRect CGRectInset(CGRect r, double dx, double dy) {
    return {{r.origin.x + dx, r.origin.y + dy}, {r.size.width - 2 * dx, r.size.height - 2 * dy}};
}
