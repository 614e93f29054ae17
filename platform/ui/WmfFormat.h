// The numbers of the Windows metafile format that we read and play, and the bounds-checked reads
// of a record's little-endian parameters.
#pragma once

#include <QByteArray>
#include <QColor>

#include <cstdint>

#include "platform/core/LittleEndian.h"

namespace ui::wmf {

// The placeable header that may come first: its key, and its size in bytes.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr int kPlaceableSize = 22;
// The metafile header: its size in bytes (and in 16-bit words, as it gives it), the two types
// (in memory, on disk) and the two versions it may have.
constexpr int kHeaderSize = 18;
constexpr int kHeaderWords = 9;
constexpr int kMemoryMetafile = 1, kDiskMetafile = 2;
constexpr int kVersion100 = 0x0100, kVersion300 = 0x0300;
// Every record starts with its size in words (32 bits) and its function (16 bits).
constexpr int kRecordHeaderSize = 6;
constexpr int kRecordFunctionAt = 4;
constexpr std::uint32_t kMinRecordWords = 3;

// Record functions the reader and the player understand.
enum : std::uint16_t {
    kEof = 0x0000,
    kSaveDC = 0x001E,
    kRealizePalette = 0x0035,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetPolyFillMode = 0x0106,
    kSetTextAlign = 0x012E,
    kRestoreDC = 0x0127,
    kSelectObject = 0x012D,
    kDibCreatePatternBrush = 0x0142,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kDibStretchBlt = 0x0B41,
    kStretchDib = 0x0F43,
};

// Raster operations of the bit-block transfers (ternary codes: the operation in the upper word).
enum : std::uint32_t {
    kBlackness = 0x00000042,  // 0
    kDstInvert = 0x00550009,  // NOT destination
    kSrcInvert = 0x00660046,  // source XOR destination
    kSrcAnd = 0x008800C6,     // source AND destination
    kSrcCopy = 0x00CC0020,    // source
    kSrcPaint = 0x00EE0086,   // source OR destination
    kWhiteness = 0x00FF0062,  // 1
};

// Pen styles (the low four bits of a pen's style word; the rest are end-cap and join flags).
enum : int {
    kPenSolid = 0,
    kPenDash = 1,
    kPenDot = 2,
    kPenDashDot = 3,
    kPenDashDotDot = 4,
    kPenNull = 5,
    kPenInsideFrame = 6,
};
constexpr int kPenStyleMask = 0x0F;

// Brush styles, and the hatches of a hatched brush.
enum : int {
    kBrushSolid = 0,
    kBrushNull = 1,
    kBrushHatched = 2,
    kBrushPattern = 3,
};
enum : int {
    kHatchHorizontal = 0,
    kHatchVertical = 1,
    kHatchForwardDiagonal = 2,
    kHatchBackwardDiagonal = 3,
    kHatchCross = 4,
    kHatchDiagonalCross = 5,
};

// Background modes and polygon fill modes.
enum : int { kBkTransparent = 1, kBkOpaque = 2 };
enum : int { kFillAlternate = 1, kFillWinding = 2 };

// Text alignment flags: the current position, the horizontal and the vertical part.
enum : int {
    kAlignUpdateCp = 0x0001,
    kAlignLeft = 0x0000,
    kAlignRight = 0x0002,
    kAlignCenter = 0x0006,
    kAlignHorizontal = 0x0006,
    kAlignTop = 0x0000,
    kAlignBottom = 0x0008,
    kAlignBaseline = 0x0018,
    kAlignVertical = 0x0018,
};

// Options of an extended text record: the rectangle is filled with the background colour, the
// text is clipped to it.
enum : int { kTextOpaque = 0x0002, kTextClipped = 0x0004 };

// A font's weight from which it is drawn bold (semibold and heavier).
constexpr int kBoldWeight = 600;

// Parameters read past the end of a record read as 0, as a metafile player treats them.
inline std::uint16_t u16(const QByteArray& b, qsizetype at) {
    if (at < 0 || at + 2 > b.size())
        return 0;
    return plat::le::get16(b.constData() + at);
}
inline std::int16_t s16(const QByteArray& b, qsizetype at) {
    return static_cast<std::int16_t>(u16(b, at));
}
inline std::uint32_t u32(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2))
                                                        << 16;
}
inline std::uint8_t u8(const QByteArray& b, qsizetype at) {
    return at >= 0 && at < b.size() ? static_cast<std::uint8_t>(b[at]) : 0;
}
// A colour reference: red, green, blue and a flag byte.
inline QColor colorRef(const QByteArray& b, qsizetype at) {
    return QColor(u8(b, at), u8(b, at + 1), u8(b, at + 2));
}

}  // namespace ui::wmf
