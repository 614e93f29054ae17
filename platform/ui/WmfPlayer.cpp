// The metafile player. Coordinates are mapped to the device by hand (window origin and extent
// onto the target rectangle), so pen widths, fonts and arc directions are worked out once, in
// device space, the way the graphics device interface draws them.
#include "WmfPlayer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>
#include <numbers>
#include <optional>
#include <variant>

#include "BitmapFile.h"
#include "platform/core/CodePage.h"

namespace ui {
namespace {

using namespace wmf;

// The size of a font that asks for none (height 0).
constexpr double kDefaultFontPixels = 12.0;

// The width is logical and is scaled when pen() builds the Qt pen; 0 asks for the thinnest line,
// one device pixel.
struct Pen {
    int style = kPenSolid;
    int width = 0;
    QColor color = Qt::black;
};
struct Brush {
    int style = kBrushSolid;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;
};
// The height keeps its sign, since text() treats a positive one as the cell height and a negative
// one as the character height. Escapement is in tenths of a degree, counter-clockwise.
struct Font {
    int height = 0, escapement = 0, weight = 400;  // normal weight
    bool italic = false, underline = false, strikeOut = false;
    QString face;
};
struct Other {};
using Object = std::variant<Pen, Brush, Font, Other>;

// The three records drawn along an arc: the line alone, a pie slice, a chord.
enum class ArcKind { Arc, Pie, Chord };

// What kSaveDC copies and kRestoreDC brings back. Pen, brush and font are held by value, so
// deleting an object from the table leaves the selected one in use. The clip is already in device
// coordinates, so a later change of the window does not move it.
struct State {
    QPointF winOrg, winExt;
    Pen pen;
    Brush brush;
    Font font;
    QColor textColor = Qt::black, bkColor = Qt::white;
    bool opaque = true;
    Qt::FillRule fill = Qt::OddEvenFill;
    int textAlign = 0;
    QPointF pos;  // current position, logical
    bool clipped = false;
    QRegion clip;
};

// Runs the records in order against one State: some change it, and the drawing ones read it to set
// up the painter just before they draw. The object table stays outside State, so a restore does
// not undo creations or deletions. Parameter offsets are in bytes, and a missing parameter reads
// as 0.
class Player {
  public:
    Player(QPainter& p, const QRectF& target, const QRect& frame) : m_p(p), m_target(target) {
        m_state.winOrg = frame.topLeft();
        m_state.winExt = QPointF(frame.width(), frame.height());
    }
    // The painter is the caller's: save and restore give it back with its own pen, brush, font and
    // clip.
    void play(const std::vector<Metafile::Record>& records) {
        m_p.save();
        for (const Metafile::Record& r : records) record(r.function, r.params);
        m_p.restore();
    }

  private:
    // A zero extent would divide by zero, so the scale is then 1. A negative extent gives a
    // negative scale, which mirrors the axis; code that needs a size takes the absolute value.
    double sx() const { return m_state.winExt.x() ? m_target.width() / m_state.winExt.x() : 1.0; }
    double sy() const { return m_state.winExt.y() ? m_target.height() / m_state.winExt.y() : 1.0; }
    // With a target from 0, 200 wide, and a window from 100, 400 wide, the scale is 0.5 and x =
    // 300 lands on 100.
    QPointF map(double x, double y) const {
        return {m_target.left() + (x - m_state.winOrg.x()) * sx(),
                m_target.top() + (y - m_state.winOrg.y()) * sy()};
    }
    // Parameters are stored last argument first: (bottom, right, top, left) at at.
    QRectF rectAt(const QByteArray& b, qsizetype at) const {
        return QRectF(map(s16(b, at + 6), s16(b, at + 4)), map(s16(b, at + 2), s16(b, at)))
            .normalized();
    }
    QPointF pointYX(const QByteArray& b, qsizetype at) const {
        return map(s16(b, at + 2), s16(b, at));
    }
    // Points here are stored x first, where pointYX reads y first. Reading stops at the last whole
    // point: a count of 5 with bytes for 3 gives 3 points, not two more made of the zeros that s16
    // returns past the end.
    QPolygonF points(const QByteArray& b, qsizetype at, int n) const {
        QPolygonF poly;
        for (int i = 0; i < n && at + 4 * i + 4 <= b.size(); ++i)
            poly << map(s16(b, at + 4 * i), s16(b, at + 4 * i + 2));
        return poly;
    }

    QPen pen() const {
        const Pen& s = m_state.pen;
        if (s.style == kPenNull)
            return Qt::NoPen;
        // Width 10 at a horizontal scale of 0.25 gives 2.5 pixels; width 2 would give 0.5 and is
        // raised to 1.
        const double w = s.width > 0 ? std::max(1.0, s.width * std::fabs(sx())) : 1.0;
        QPen p(s.color, w);
        // Indexed by pen style, solid to inside-frame.
        static const Qt::PenStyle styles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                              Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen,
                                              Qt::SolidLine};
        // The mask in kCreatePenIndirect lets 0 to 15 through, so 7 and above must not index the
        // table and are drawn solid. The null style has returned already; its entry only keeps the
        // indices in step.
        p.setStyle(s.style >= kPenSolid && s.style <= kPenInsideFrame ? styles[s.style]
                                                                      : Qt::SolidLine);
        p.setCapStyle(Qt::FlatCap);
        p.setJoinStyle(Qt::MiterJoin);
        return p;
    }
    QBrush brush() const {
        const Brush& b = m_state.brush;
        switch (b.style) {
            case kBrushSolid:
                return QBrush(b.color);
            case kBrushNull:
                return Qt::NoBrush;
            case kBrushHatched: {
                // Indexed by hatch style, horizontal to diagonal cross.
                static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                         Qt::FDiagPattern, Qt::BDiagPattern,
                                                         Qt::CrossPattern, Qt::DiagCrossPattern};
                return QBrush(b.color, b.hatch >= kHatchHorizontal && b.hatch <= kHatchDiagonalCross
                                           ? hatches[b.hatch]
                                           : Qt::HorPattern);
            }
            default:
                if (!b.pattern.isNull())
                    return QBrush(b.pattern);
                return QBrush(Qt::gray);
        }
    }
    // Hatched brushes fill their gaps with the background colour in opaque mode.
    template <typename Draw>
    void shape(const QPainterPath& area, Draw draw) {
        // The background goes first, because it covers the area and the hatch lines and the
        // outline must lie on top.
        if (m_state.brush.style == kBrushHatched && m_state.opaque)
            m_p.fillPath(area, m_state.bkColor);
        m_p.setPen(pen());
        m_p.setBrush(brush());
        draw();
    }
    // The painter's clip is not part of State, so this must follow each change of the clip there,
    // a restore included.
    void applyClip() {
        if (m_state.clipped)
            m_p.setClipRegion(m_state.clip);
        else
            m_p.setClipping(false);
    }
    // With no clip yet, excluding needs something to cut from: the target, one pixel larger on
    // each side. Intersecting then simply takes the rectangle. toAlignedRect() rounds outwards, so
    // a partly covered pixel counts as inside.
    void clipRect(const QRectF& r, bool exclude) {
        const QRegion region(r.toAlignedRect());
        const QRegion all = m_state.clipped
                                ? m_state.clip
                                : QRegion(m_target.toAlignedRect().adjusted(-1, -1, 1, 1));
        m_state.clip =
            exclude ? all.subtracted(region) : (m_state.clipped ? all.intersected(region) : region);
        m_state.clipped = true;
        applyClip();
    }

    // Records name an object by its slot, and a new object takes the lowest free one. After
    // creating 0, 1 and 2 and deleting 1, the next object must be 1; appending it instead would
    // make later selections pick the wrong objects.
    void addObject(Object o) {
        for (auto& slot : m_objects)
            if (!slot) {
                slot = std::move(o);
                return;
            }
        m_objects.push_back(std::move(o));
    }
    // An index out of range or an empty slot leaves the state as it is, and so does an Other. The
    // object is copied, so its slot may be reused while it is selected.
    void select(int index) {
        if (index < 0 || index >= static_cast<int>(m_objects.size()) || !m_objects[index])
            return;
        const Object& o = *m_objects[index];
        if (auto* p = std::get_if<Pen>(&o))
            m_state.pen = *p;
        else if (auto* b = std::get_if<Brush>(&o))
            m_state.brush = *b;
        else if (auto* f = std::get_if<Font>(&o))
            m_state.font = *f;
    }

    // Degrees as Qt counts them, counter-clockwise from three o'clock. Device y grows downwards,
    // hence the minus: a point 10 above the centre gives atan2(10, 0), which is 90.
    double arcAngle(const QPointF& c, const QPointF& p) const {
        return std::atan2(-(p.y() - c.y()), p.x() - c.x()) * 180.0 / std::numbers::pi;
    }
    // Arcs run counter-clockwise in logical space: on the device, that turns clockwise when the
    // mapping mirrors one axis.
    void arc(const QByteArray& b, ArcKind kind) {
        const QRectF r = rectAt(b, 8);
        const QPointF start = pointYX(b, 4), end = pointYX(b, 0);
        const QPointF c = r.center();
        const double a1 = arcAngle(c, start), a2 = arcAngle(c, end);
        const bool ccw = sx() * sy() > 0;
        // The span is first brought above 0 and up to 360, so equal angles give the whole ellipse;
        // then it takes its sign. From 90 to 0 unmirrored, -90 becomes 270; with one axis mirrored
        // it is 90, then -90, which Qt draws clockwise.
        double span = ccw ? a2 - a1 : a1 - a2;
        while (span <= 0) span += 360;
        while (span > 360) span -= 360;
        if (!ccw)
            span = -span;
        const int from = static_cast<int>(std::lround(a1 * 16)),
                  len = static_cast<int>(std::lround(span * 16));
        QPainterPath area;
        area.addEllipse(r);
        shape(area, [&] {
            if (kind == ArcKind::Arc)
                m_p.drawArc(r, from, len);
            else if (kind == ArcKind::Pie)
                m_p.drawPie(r, from, len);
            else
                m_p.drawChord(r, from, len);
        });
    }

    // Works out the font in device pixels, moves the reference point to the left end of the
    // baseline, where drawText starts, then draws the background and the string. A long enough dx
    // gives the advance of each character in logical units.
    void text(QPointF at, const QByteArray& bytes, const QRectF* opaqueRect, bool clipToRect,
              const QByteArray& dx) {
        const QString s =
            plat::CodePage::cp1252().decode(std::string_view(bytes.constData(), bytes.size()));
        const Font& f = m_state.font;
        QFont font(f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face);
        // At a vertical scale of 1, a height of 20 gives 17 pixels and -20 gives 20.
        double px = f.height == 0 ? kDefaultFontPixels : std::fabs(f.height * sy());
        if (f.height > 0)
            px *= 0.85;  // a positive height is the cell, internal leading included
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
        font.setBold(f.weight >= kBoldWeight);
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        font.setStrikeOut(f.strikeOut);
        const QFontMetricsF fm(font, m_p.device());
        const double width = fm.horizontalAdvance(s);
        const bool updateCp = m_state.textAlign & kAlignUpdateCp;
        if (updateCp)
            at = map(m_state.pos.x(), m_state.pos.y());
        double x = at.x(), y = at.y();
        // The masked value is compared whole: centre (6) contains the bit of right (2), so testing
        // for that bit would take centred text for right-aligned. Left is 0 and moves nothing.
        switch (m_state.textAlign & kAlignHorizontal) {
            case kAlignRight:
                x -= width;
                break;
            case kAlignCenter:
                x -= width / 2;
                break;
        }
        // drawText wants the baseline, so top alignment adds the ascent, bottom takes off the
        // descent, and baseline needs no step.
        switch (m_state.textAlign & kAlignVertical) {
            case kAlignTop:
                y += fm.ascent();
                break;
            case kAlignBottom:
                y -= fm.descent();
                break;
        }
        m_p.save();
        // Filled before the rotation, so this rectangle stays upright, while the string's own
        // background below turns with the text.
        if (opaqueRect)
            m_p.fillRect(*opaqueRect, m_state.bkColor);
        if (clipToRect && opaqueRect)
            m_p.setClipRect(*opaqueRect, Qt::IntersectClip);
        // Turns about the reference point, not the aligned x and y. Escapement counts
        // counter-clockwise and Qt turns clockwise, so 900 becomes rotate(-90) and the text runs
        // upwards.
        if (f.escapement) {
            m_p.translate(at);
            m_p.rotate(-f.escapement / 10.0);
            m_p.translate(-at);
        }
        if (m_state.opaque && !opaqueRect)
            m_p.fillRect(QRectF(x, y - fm.ascent(), width, fm.height()), m_state.bkColor);
        m_p.setFont(font);
        m_p.setPen(m_state.textColor);
        // An absent or short dx cannot place all the characters, so the string is then drawn whole
        // with the font's own advances. Otherwise each character is placed alone: an entry of 12
        // at a scale of 0.5 moves 6 pixels, to the right even when the axis is mirrored.
        if (dx.size() >= 2 * s.size()) {
            double cx = x;
            for (qsizetype i = 0; i < s.size(); ++i) {
                m_p.drawText(QPointF(cx, y), QString(s.at(i)));
                cx += s16(dx, 2 * i) * std::fabs(sx());
            }
        } else {
            m_p.drawText(QPointF(x, y), s);
        }
        m_p.restore();
        // The width is in device pixels and pos is logical: 30 pixels at a scale of 0.5 move pos
        // by 60.
        if (updateCp)
            m_state.pos.rx() += width / (sx() ? std::fabs(sx()) : 1.0);
    }

    void blit(const QByteArray& b, qsizetype dibAt, QRectF dest, QRect src, std::uint32_t rop,
              bool bottomUpSource) {
        QImage image = imageFromDib(b.mid(dibAt));
        if (image.isNull())
            return;
        // A source without a size means the whole image. A bottom-up source counts from the bottom
        // row, while QImage counts from the top: in an image 100 high, top 10 and height 20 become
        // 100 - 10 - 20 = 70.
        if (src.width() <= 0 || src.height() <= 0)
            src = image.rect();
        else if (bottomUpSource)
            src.moveTop(image.height() - src.top() - src.height());
        // Copy, OR and AND draw the source as it is, XOR inverts where the source is set, and
        // any other operation draws the source over.
        if (rop == kSrcCopy || rop == kSrcPaint || rop == kSrcAnd) {
            m_p.drawImage(dest, image, src);
        } else {
            m_p.save();
            m_p.setCompositionMode(rop == kSrcInvert ? QPainter::RasterOp_SourceXorDestination
                                                     : QPainter::CompositionMode_SourceOver);
            m_p.drawImage(dest, image, src);
            m_p.restore();
        }
    }
    void patBlt(const QRectF& r, std::uint32_t rop) {
        switch (rop) {
            case kBlackness:
                m_p.fillRect(r, Qt::black);
                break;
            case kWhiteness:
                m_p.fillRect(r, Qt::white);
                break;
            case kDstInvert:
                m_p.save();
                m_p.setCompositionMode(QPainter::RasterOp_NotDestination);
                m_p.fillRect(r, Qt::black);
                m_p.restore();
                break;
            default:
                // Another operation is drawn as a plain fill with the current brush; a null brush
                // leaves the target alone.
                m_p.fillRect(r, brush());
                break;
        }
    }

    void record(std::uint16_t fn, const QByteArray& b) {
        switch (fn) {
            case kSaveDC:
                m_saved.push_back(m_state);
                break;
            case kRestoreDC: {
                int n = s16(b, 0);
                // A negative number counts back from the latest save, a positive one from the
                // first: with 3 saved, -1 and 3 both give index 2, and 1 gives index 0. Zero gives
                // -1 and is ignored, like a number beyond the stack.
                int target = n < 0 ? static_cast<int>(m_saved.size()) + n : n - 1;
                if (target < 0 || target >= static_cast<int>(m_saved.size()))
                    break;
                m_state = m_saved[target];
                // The restored state and those saved after it are dropped, so a save can be
                // restored only once.
                m_saved.resize(target);
                applyClip();
                break;
            }
            case kSetBkMode:
                m_state.opaque = u16(b, 0) == kBkOpaque;
                break;
            case kSetPolyFillMode:
                m_state.fill = u16(b, 0) == kFillWinding ? Qt::WindingFill : Qt::OddEvenFill;
                break;
            case kSetTextAlign:
                m_state.textAlign = u16(b, 0);
                break;
            case kSetBkColor:
                m_state.bkColor = colorRef(b, 0);
                break;
            case kSetTextColor:
                m_state.textColor = colorRef(b, 0);
                break;
            case kSetWindowOrg:
                m_state.winOrg = QPointF(s16(b, 2), s16(b, 0));
                break;
            case kSetWindowExt:
                m_state.winExt = QPointF(s16(b, 2), s16(b, 0));
                break;
            case kOffsetWindowOrg:
                m_state.winOrg += QPointF(s16(b, 2), s16(b, 0));
                break;
            case kScaleWindowExt: {
                const int yd = s16(b, 0), yn = s16(b, 2), xd = s16(b, 4), xn = s16(b, 6);
                // Both divisors are checked before either axis changes, so one zero leaves the
                // whole extent as it was.
                if (xd && yd)
                    m_state.winExt =
                        QPointF(m_state.winExt.x() * xn / xd, m_state.winExt.y() * yn / yd);
                break;
            }
            case kCreatePenIndirect:
                addObject(Pen{u16(b, 0) & kPenStyleMask, s16(b, 2), colorRef(b, 6)});
                break;
            case kCreateBrushIndirect:
                addObject(Brush{u16(b, 0), colorRef(b, 2), u16(b, 6), {}});
                break;
            case kDibCreatePatternBrush:
                addObject(Brush{kBrushPattern, Qt::gray, kHatchHorizontal, imageFromDib(b.mid(4))});
                break;
            case kCreateFontIndirect: {
                Font f;
                f.height = s16(b, 0);
                f.escapement = s16(b, 4);
                f.weight = s16(b, 8);
                f.italic = u8(b, 10) != 0;
                f.underline = u8(b, 11) != 0;
                f.strikeOut = u8(b, 12) != 0;
                // The face takes at most 32 bytes and ends at the first zero, if there is one.
                const QByteArray face = b.mid(18, 32);
                const qsizetype end = face.indexOf('\0');
                const QByteArray name = end < 0 ? face : face.left(end);
                f.face = plat::CodePage::cp1252().decode(
                    std::string_view(name.constData(), name.size()));
                addObject(f);
                break;
            }
            case kCreatePalette:
            case kCreatePatternBrush:
            case kCreateRegion:
                // These are not drawn with but still need a slot, or the numbers of objects
                // created later would no longer match. Selecting one keeps the current pen, brush
                // and font.
                addObject(Other{});
                break;
            case kSelectObject:
                select(u16(b, 0));
                break;
            case kDeleteObject: {
                const int i = u16(b, 0);
                // The slot is emptied, not erased: the objects after it keep their numbers, and
                // addObject can fill it again.
                if (i < static_cast<int>(m_objects.size()))
                    m_objects[i].reset();
                break;
            }
            case kMoveTo:
                m_state.pos = QPointF(s16(b, 2), s16(b, 0));
                break;
            case kLineTo: {
                const QPointF to(s16(b, 2), s16(b, 0));
                m_p.setPen(pen());
                m_p.drawLine(map(m_state.pos.x(), m_state.pos.y()), map(to.x(), to.y()));
                m_state.pos = to;
                break;
            }
            case kRectangle: {
                const QRectF r = rectAt(b, 0);
                QPainterPath area;
                area.addRect(r);
                shape(area, [&] { m_p.drawRect(r); });
                break;
            }
            case kRoundRect: {
                const QRectF r = rectAt(b, 4);
                // The record gives the full size of the corner ellipse and Qt takes radii: 40 at a
                // scale of 0.5 is 20 pixels, a radius of 10.
                const double rx = std::fabs(s16(b, 2) * sx()) / 2,
                             ry = std::fabs(s16(b, 0) * sy()) / 2;
                QPainterPath area;
                area.addRoundedRect(r, rx, ry);
                shape(area, [&] { m_p.drawRoundedRect(r, rx, ry); });
                break;
            }
            case kEllipse: {
                const QRectF r = rectAt(b, 0);
                QPainterPath area;
                area.addEllipse(r);
                shape(area, [&] { m_p.drawEllipse(r); });
                break;
            }
            case kArc:
                arc(b, ArcKind::Arc);
                break;
            case kPie:
                arc(b, ArcKind::Pie);
                break;
            case kChord:
                arc(b, ArcKind::Chord);
                break;
            case kPolygon: {
                const QPolygonF poly = points(b, 2, s16(b, 0));
                QPainterPath area;
                area.addPolygon(poly);
                // fillPath follows the path's own rule, so it must match the one given to
                // drawPolygon, or a hatched brush's background would cover other parts than the
                // hatch.
                area.setFillRule(m_state.fill);
                shape(area, [&] { m_p.drawPolygon(poly, m_state.fill); });
                break;
            }
            case kPolyline:
                m_p.setPen(pen());
                m_p.drawPolyline(points(b, 2, s16(b, 0)));
                break;
            case kPolyPolygon: {
                const int polys = u16(b, 0);
                // The point counts come first, two bytes each, then the points: with 3 polygons
                // these start at 2 + 6 = 8. The polygons share one path, so the fill rule can turn
                // an inner one into a hole.
                qsizetype at = 2 + 2 * polys;
                QPainterPath path;
                path.setFillRule(m_state.fill);
                for (int i = 0; i < polys; ++i) {
                    const int n = u16(b, 2 + 2 * i);
                    QPolygonF poly = points(b, at, n);
                    if (!poly.isEmpty()) {
                        // addPolygon leaves a subpath open; the first point is repeated so that
                        // the outline is drawn closed.
                        poly << poly.first();
                        path.addPolygon(poly);
                    }
                    at += 4 * n;
                }
                shape(path, [&] { m_p.drawPath(path); });
                break;
            }
            case kSetPixel:
                // A pixel covers one logical unit but at least one device pixel, so it neither
                // leaves gaps when scaled up nor vanishes when scaled down.
                m_p.fillRect(QRectF(pointYX(b, 4), QSizeF(std::max(1.0, std::fabs(sx())),
                                                          std::max(1.0, std::fabs(sy())))),
                             colorRef(b, 0));
                break;
            case kTextOut: {
                const int n = s16(b, 0);
                // The string is padded to an even length and the point follows it: 5 characters
                // take 6 bytes, so the point is at 8.
                const qsizetype padded = (n + 1) & ~1;
                text(pointYX(b, 2 + padded), b.mid(2, n), nullptr, false, {});
                break;
            }
            case kExtTextOut: {
                const int n = s16(b, 4);
                const int options = u16(b, 6);
                qsizetype at = 8;
                QRectF r;
                // The rectangle is in the record only when one of these flags asks for it; it then
                // pushes the string from 8 to 16.
                const bool hasRect = options & (kTextOpaque | kTextClipped);
                if (hasRect) {
                    // left, top, right, bottom, in this order here
                    r = QRectF(map(s16(b, 8), s16(b, 10)), map(s16(b, 12), s16(b, 14)))
                            .normalized();
                    at += 8;
                }
                const QByteArray str = b.mid(at, n);
                at += (n + 1) & ~1;
                text(pointYX(b, 0), str, (options & kTextOpaque) ? &r : nullptr,
                     (options & kTextClipped) && hasRect, b.mid(at, 2 * n));
                break;
            }
            case kExcludeClipRect:
                clipRect(rectAt(b, 0), true);
                break;
            case kIntersectClipRect:
                clipRect(rectAt(b, 0), false);
                break;
            case kPatBlt: {
                const QPointF tl = map(s16(b, 10), s16(b, 8));
                const QPointF br = map(s16(b, 10) + s16(b, 6), s16(b, 8) + s16(b, 4));
                patBlt(QRectF(tl, br).normalized(), u32(b, 0));
                break;
            }
            case kDibBitBlt: {
                if (b.size() <= 18)
                    break;  // no bitmap: a plain raster operation, not drawn
                const int h = s16(b, 8), w = s16(b, 10);
                const QPointF tl = map(s16(b, 14), s16(b, 12));
                const QPointF br = map(s16(b, 14) + w, s16(b, 12) + h);
                blit(b, 16, QRectF(tl, br).normalized(), QRect(s16(b, 6), s16(b, 4), w, h),
                     u32(b, 0), false);
                break;
            }
            case kDibStretchBlt: {
                // Too short to hold a bitmap after the parameters, so there is nothing to draw.
                if (b.size() <= 22)
                    break;
                const QPointF tl = map(s16(b, 18), s16(b, 16));
                const QPointF br = map(s16(b, 18) + s16(b, 14), s16(b, 16) + s16(b, 12));
                blit(b, 20, QRectF(tl, br).normalized(),
                     QRect(s16(b, 10), s16(b, 8), s16(b, 6), s16(b, 4)), u32(b, 0), false);
                break;
            }
            case kStretchDib: {
                const QPointF tl = map(s16(b, 20), s16(b, 18));
                const QPointF br = map(s16(b, 20) + s16(b, 16), s16(b, 18) + s16(b, 14));
                // This record has one more word ahead of the source size, so its offsets are 2
                // higher than those of kDibStretchBlt, and its source is counted from the bottom
                // row.
                blit(b, 22, QRectF(tl, br).normalized(),
                     QRect(s16(b, 12), s16(b, 10), s16(b, 8), s16(b, 6)), u32(b, 0), true);
                break;
            }
            default:
                break;  // palettes, mapping modes, escapes and the rest change nothing we draw
        }
    }

    QPainter& m_p;
    QRectF m_target;
    State m_state;
    std::vector<State> m_saved;
    std::vector<std::optional<Object>> m_objects;
};

}  // namespace

void playMetafile(QPainter& p, const QRectF& target, const QRect& frame,
                  const std::vector<Metafile::Record>& records) {
    // A new Player for each call, so nothing selected or saved in one playing reaches the next.
    Player(p, target, frame).play(records);
}

}  // namespace ui
