/*
 * Paints small pictures in code and builds toolbar actions that use them. Each painter lays its
 * shapes out on a fixed grid, 40 units for the two large pictures and 20 for the glyphs, and
 * multiplies the coordinates by a scale `s`, so one set of numbers serves every size. Shapes
 * painted later cover earlier ones, which makes the drawing order part of the picture. NavAction
 * prefers the theme's icon and falls back to a glyph of 20 pixels.
 */
#include "archiver/app/dialogs/shell_pictures.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <string>

namespace vornix {

QPixmap ChannelPicture(int size) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a double, so sizes below 40 do not scale to zero. At size 80 `s` is 2, and
    // the body at (3, 11) measuring 34 by 24 lands at (6, 22) measuring 68 by 48.
    const double s = size / 40.0;
    p.setPen(QPen(QColor(60, 60, 60), 1.5 * s));
    p.drawLine(QPointF(14 * s, 4 * s), QPointF(20 * s, 11 * s));
    p.drawLine(QPointF(26 * s, 4 * s), QPointF(20 * s, 11 * s));
    p.setBrush(QColor(70, 90, 140));
    p.drawRoundedRect(QRectF(3 * s, 11 * s, 34 * s, 24 * s), 4 * s, 4 * s);
    p.setBrush(QColor(150, 200, 240));
    p.drawRoundedRect(QRectF(7 * s, 15 * s, 22 * s, 16 * s), 3 * s, 3 * s);
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(QPointF(33 * s, 19 * s), 1.8 * s, 1.8 * s);
    p.drawEllipse(QPointF(33 * s, 26 * s), 1.8 * s, 1.8 * s);
    return pix;
}

QPixmap TipPicture(int size) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 40.0;
    p.setPen(QPen(QColor(150, 120, 0), 1.5 * s));
    p.setBrush(QColor(255, 225, 80));
    p.drawEllipse(QRectF(9 * s, 3 * s, 22 * s, 22 * s));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(15 * s, 25 * s, 10 * s, 8 * s));
    p.drawLine(QPointF(15 * s, 29 * s), QPointF(25 * s, 29 * s));
    p.drawRoundedRect(QRectF(17 * s, 33 * s, 6 * s, 4 * s), 1.5 * s, 1.5 * s);
    return pix;
}

// An unknown kind gives a fully transparent picture, not a null one. `kind` itself must not be
// null, since a std::string is built from it.
QPixmap ToolGlyph(const char* kind, int size) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 20.0;
    const std::string k = kind;
    QColor ink(50, 70, 110);
    p.setPen(QPen(ink, 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (k == "back" || k == "up") {
        p.save();
        if (k == "up") {
            // "up" is the left arrow turned a quarter clockwise about the centre, which the two
            // translations make the pivot. At size 20 the tip moves from (4, 10) to (10, 4).
            p.translate(size / 2.0, size / 2.0);
            p.rotate(90);
            p.translate(-size / 2.0, -size / 2.0);
        }
        p.drawLine(QPointF(4 * s, 10 * s), QPointF(16 * s, 10 * s));
        p.drawLine(QPointF(4 * s, 10 * s), QPointF(9 * s, 5 * s));
        p.drawLine(QPointF(4 * s, 10 * s), QPointF(9 * s, 15 * s));
        p.restore();
    } else if (k == "desktop") {
        p.setPen(QPen(ink, 1.5 * s));
        p.setBrush(QColor(150, 200, 240));
        p.drawRect(QRectF(2.5 * s, 3.5 * s, 15 * s, 10 * s));
        p.drawLine(QPointF(10 * s, 13.5 * s), QPointF(10 * s, 16.5 * s));
        p.drawLine(QPointF(6 * s, 17 * s), QPointF(14 * s, 17 * s));
    } else if (k == "view") {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Four squares of 6 units start at 3 and 11 on both axes, which leaves a gap of 2 between
        // them and a margin of 3 around them.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) p.drawRect(QRectF((3 + 8 * c) * s, (3 + 8 * r) * s, 6 * s, 6 * s));
    } else if (k == "tree") {
        p.setPen(QPen(ink, 1.5 * s));
        p.drawLine(QPointF(5 * s, 4 * s), QPointF(5 * s, 15 * s));
        p.drawLine(QPointF(5 * s, 9 * s), QPointF(10 * s, 9 * s));
        p.drawLine(QPointF(5 * s, 15 * s), QPointF(10 * s, 15 * s));
        p.setBrush(QColor(240, 200, 90));
        // The root box comes after the trunk, whose upper end at y = 4 lies inside the box and is
        // covered by it.
        p.drawRect(QRectF(2.5 * s, 1.5 * s, 5 * s, 4 * s));
        p.drawRect(QRectF(10.5 * s, 7 * s, 6 * s, 4 * s));
        p.drawRect(QRectF(10.5 * s, 13 * s, 6 * s, 4 * s));
    } else if (k == "new") {
        p.setPen(QPen(QColor(150, 110, 20), 1.2 * s));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(1.5 * s, 6.5 * s, 14 * s, 10 * s));
        p.setPen(QPen(QColor(30, 140, 40), 2 * s));
        p.drawLine(QPointF(15 * s, 1.5 * s), QPointF(15 * s, 8.5 * s));
        p.drawLine(QPointF(11.5 * s, 5 * s), QPointF(18.5 * s, 5 * s));
    }
    return pix;
}

// The action belongs to `parent`; connecting it and adding it to a toolbar is left to the caller.
// Until translation the tooltip is just the id in digits.
QAction* NavAction(QObject* parent, const char* name, int hint, const char* icon, const char* glyph) {
    auto* a = new QAction(parent);
    a->setObjectName(name);
    a->setProperty("Tag", -1);  // a glyph without a caption; the hint is translated
    a->setToolTip(QString::number(hint));
    // The icon stays null without a glyph name, even if the theme has a match, and
    // LabelBareButtons uses that to decide which buttons need text.
    if (glyph) a->setIcon(QIcon::fromTheme(icon, QIcon(ToolGlyph(glyph, 20))));
    return a;
}

}  // namespace vornix
