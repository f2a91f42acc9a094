// Writes 8-bit RGB pixels as a PNG file (one IDAT chunk, no filtering), for test screenshots.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pngfile
{
// Appends the value most significant byte first, the order PNG uses for its integers: 640 (0x280)
// becomes 00 00 02 80.
inline void put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// Exactly four characters are read from type. Empty data still gives a complete 12-byte chunk:
// length 0, type, CRC.
inline void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers only type and data. An index stays
    // valid when the inserts reallocate the vector.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}
} // namespace pngfile

/** rgb holds width x height pixels, three bytes each, rows from the top. */
inline bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb)
{
    using namespace pngfile;
    // Widening before multiplying avoids int overflow, and the exact size match keeps the row
    // copies below inside rgb.
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return false;
    std::vector<unsigned char> raw;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // One extra byte per row for the filter type: 2 x 2 pixels need (6 + 1) * 2 = 14 bytes.
    raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row)
    {
        raw.push_back(0); // filter type: none
        const auto* begin = rgb.data() + rowBytes * static_cast<size_t>(row);
        raw.insert(raw.end(), begin, begin + rowBytes);
    }
    // Worst-case capacity going into compress2, which replaces it with the actual length; the
    // resize then drops the unused tail.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits per channel, RGB, deflate, no filter, no interlace
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});

    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes first so the file is closed even after a short write, and its result catches
    // errors in flushing buffered data.
    return std::fclose(out) == 0 && written;
}
