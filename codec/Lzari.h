#pragma once
// LZARI: LZSS matching over a 4096-byte window whose literals, match lengths and
// match positions go through an adaptive arithmetic coder. The packed bytes are
// a stored format: identical input always packs to identical bytes.
//
// Packed layout: unpacked length as 4 bytes little-endian, then the coded bit
// stream (most significant bit of each byte first), absent for length 0.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace helvor {

// Largest unpacked length the 4-byte header can state.
inline constexpr std::size_t kLzariNoLimit = 0xFFFFFFFFu;

// Packs `input`; never fails.
std::vector<uint8_t> LzariPack(std::span<const uint8_t> input);

// Unpacks `packed` into `output` (replaced). Fails (false, output empty) when the
// 4-byte header is missing or states more than `maxOutputBytes`, or when the coded
// stream ends before the stated length is decoded (a cut-short file). Bytes after
// a complete stream are ignored.
bool LzariUnpack(
    std::span<const uint8_t> packed, std::vector<uint8_t>& output, std::size_t maxOutputBytes = kLzariNoLimit);

// Unpacks only the start of `packed`: the first `prefixBytes` bytes of the
// stated length (all of it when that is shorter); decoding stops there, so the
// cost follows the prefix, not the whole length. The bytes are those a full
// unpack begins with. `statedBytes`, when given, gets the header's length. Fails
// as LzariUnpack does.
bool LzariUnpackPrefix(std::span<const uint8_t> packed, std::size_t prefixBytes, std::vector<uint8_t>& output,
    std::size_t maxOutputBytes = kLzariNoLimit, std::size_t* statedBytes = nullptr);

// Packs (pack = true) or unpacks one file into another. Returns 1 on success, 0 when
// the input cannot be read, the output cannot be created or written, or (unpacking)
// the header is missing or states more than `maxOutputBytes`, or the stream is cut
// short. No output file is
// made when the input cannot be read.
int LzariFile(
    const QString& inputPath, const QString& outputPath, bool pack, std::size_t maxOutputBytes = kLzariNoLimit);

} // namespace helvor
