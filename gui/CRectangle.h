#pragma once

#include <algorithm>
#include <cstdint>

// Points and rectangles of the view library, in pixels; y grows downwards.

struct CRectangle;

struct CPosition {
    int32_t x = 0;
    int32_t y = 0;

    constexpr CPosition() = default;
    constexpr CPosition(int32_t xIn, int32_t yIn) : x(xIn), y(yIn) {}

    constexpr void translate(int32_t dx, int32_t dy)
    {
        x += dx;
        y += dy;
    }

    constexpr bool operator==(const CPosition&) const = default;

    // Inclusive of the right and bottom edges, unlike CRectangle::enclosesPoint:
    // hit testing of views uses this test.
    constexpr bool liesWithin(const CRectangle& rect) const;
};

struct CRectangle {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr CRectangle() = default;
    // Stored as given: a rectangle may be inverted on purpose.
    constexpr CRectangle(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    static constexpr CRectangle fromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        return CRectangle(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    }

    constexpr int32_t extentX() const { return right - left; }
    constexpr int32_t extentY() const { return bottom - top; }
    constexpr CPosition topLeft() const { return CPosition(left, top); }

    constexpr void translate(int32_t dx, int32_t dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }

    constexpr CRectangle translated(int32_t dx, int32_t dy) const
    {
        CRectangle moved = *this;
        moved.translate(dx, dy);
        return moved;
    }

    // Half-open: the right column and bottom row are outside.
    constexpr bool enclosesPoint(const CPosition& point) const
    {
        return left <= point.x && point.x < right && top <= point.y && point.y < bottom;
    }

    constexpr bool isVoid() const { return right <= left || bottom <= top; }

    // An empty intersection collapses onto the clipped edge rather than inverting.
    constexpr void clipTo(const CRectangle& other)
    {
        left = std::max(left, other.left);
        top = std::max(top, other.top);
        right = std::min(right, other.right);
        bottom = std::min(bottom, other.bottom);
        if (right < left)
            right = left;
        if (bottom < top)
            bottom = top;
    }

    constexpr CRectangle clippedTo(const CRectangle& other) const
    {
        CRectangle clipped = *this;
        clipped.clipTo(other);
        return clipped;
    }

    // Rectangles that only share an edge count as touching.
    constexpr bool touches(const CRectangle& other) const
    {
        return !(right < other.left || left > other.right || bottom < other.top || top > other.bottom);
    }

    constexpr bool operator==(const CRectangle&) const = default;
};

constexpr bool CPosition::liesWithin(const CRectangle& rect) const
{
    return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
}
