#pragma once
// Colour shading shared by the chart frame, the toggle, the comment panel and
// the reports. Colours are 32-bit ARGB values written 0xAARRGGBB.

#include <cstdint>

namespace helvor {

using Argb = std::uint32_t;

// a * b / c without overflow, rounded to the nearest integer with halves away
// from zero. c == 0 gives -1, as the classic Windows routine does.
constexpr std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (c == 0)
        return -1;
    const std::int64_t num = static_cast<std::int64_t>(a) * b;
    const bool negative = (num < 0) != (c < 0);
    const std::int64_t n = num < 0 ? -num : num;
    const std::int64_t d = c < 0 ? -static_cast<std::int64_t>(c) : c;
    std::int64_t q = (2 * n + d) / (2 * d);
    return static_cast<std::int32_t>(negative ? -q : q);
}

namespace detail {
constexpr Argb ShadeChannels(Argb c, std::int32_t (*shade)(std::int32_t, std::int32_t), std::int32_t f)
{
    const Argb r = static_cast<Argb>(shade((c >> 16) & 0xFF, f)) & 0xFF;
    const Argb g = static_cast<Argb>(shade((c >> 8) & 0xFF, f)) & 0xFF;
    const Argb b = static_cast<Argb>(shade(c & 0xFF, f)) & 0xFF;
    return (c & 0xFF000000u) | (r << 16) | (g << 8) | b;
}
constexpr std::int32_t Lighter(std::int32_t v, std::int32_t f)
{
    return v + MulDiv(255 - v, f, 255);
}
constexpr std::int32_t Darker(std::int32_t v, std::int32_t f)
{
    return MulDiv(v, 255 - f, 255);
}
} // namespace detail

// Moves each colour channel towards white by f/255 (0 keeps, 255 gives white).
constexpr Argb ShadeLighter(std::int32_t f, Argb c)
{
    return detail::ShadeChannels(c, detail::Lighter, f);
}

// Moves each colour channel towards black by f/255 (0 keeps, 255 gives black).
constexpr Argb ShadeDarker(std::int32_t f, Argb c)
{
    return detail::ShadeChannels(c, detail::Darker, f);
}

} // namespace helvor
