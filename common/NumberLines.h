#pragma once
// Text files of whole numbers, one a line: a recording's levels (0..4095) that
// "helvor-tool beats", "analyse" and "quality" read and the simulated amplifier
// plays, and lists of beat positions. Every reader of them follows one rule:
//   - lines end at "\n"; spaces, tabs and a "\r" (CRLF files) around a number
//     are ignored;
//   - an empty line (or one of spaces only) is skipped;
//   - any other line must be a whole decimal number within the reader's range,
//     else the whole file is refused, naming the line ("<path>, line 7:
//     expected a whole number 0..4095"); nothing is clamped or skipped silently;
//   - a file that is not a regular file, cannot be read or is larger than
//     kMaxNumberFileBytes is refused ("cannot read <path>: <why>").

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace helvor {

// A long recording (650000 samples) takes a few MB as text.
inline constexpr qint64 kMaxNumberFileBytes = qint64(16) << 20;

// The numbers of path, each within nMin..nMax; nothing (and why) when the file
// breaks the rule above. A file without numbers gives an empty list.
std::optional<std::vector<int>> ReadNumberLines(const QString& path, int nMin, int nMax, QString* why = nullptr);

// A recording's levels, 0..4095 each.
std::optional<std::vector<std::uint16_t>> ReadSampleFile(const QString& path, QString* why = nullptr);

} // namespace helvor
