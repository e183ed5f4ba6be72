/*
 * Paints the pictures of the prompts, a floppy disk and a key, in code instead of loading image
 * files. Both functions draw in a fixed 48 by 48 coordinate space and let the painter scale it to
 * the requested size, so coordinates, gradients and pen widths grow together. Later shapes cover
 * earlier ones, so the drawing order matters.
 */
#include "archiver/app/dialogs/prompt_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vornix {

QPixmap DiskPicture(int size) {
    QPixmap pix(size, size);
    // A new pixmap has undefined contents; without this the area around the shape would show
    // garbage.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 48.0 keeps the fraction: size 24 gives 0.5, where integer division would give 0.
    // At size 96 the point (5, 4) lands at (10, 8).
    p.scale(size / 48.0, size / 48.0);
    // The body, with a cut corner.
    QPainterPath body;
    body.moveTo(5, 4);
    body.lineTo(39, 4);
    body.lineTo(44, 9);
    body.lineTo(44, 44);
    body.lineTo(5, 44);
    body.closeSubpath();
    QLinearGradient shade(0, 4, 0, 44);
    shade.setColorAt(0, QColor(70, 110, 190));
    shade.setColorAt(1, QColor(30, 55, 120));
    p.setPen(QPen(QColor(20, 35, 80), 1.2));
    p.setBrush(shade);
    p.drawPath(body);
    // The metal shutter with its window.
    p.setPen(QPen(QColor(110, 110, 120), 1));
    p.setBrush(QColor(205, 208, 215));
    p.drawRect(QRectF(13, 4.5, 22, 14));
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(27, 7, 5, 9));
    // The label.
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(QColor(250, 250, 245));
    p.drawRoundedRect(QRectF(10, 24, 29, 18), 2, 2);
    p.setPen(QPen(QColor(120, 150, 210), 1));
    // Draws three lines, at y = 29, 33 and 37; the next, 41, is past the limit.
    for (int y = 29; y <= 38; y += 4) p.drawLine(QPointF(13, y), QPointF(36, y));
    return pix;
}

QPixmap KeyPicture(int size) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 48.0, size / 48.0);
    QLinearGradient gold(0, 8, 0, 40);
    gold.setColorAt(0, QColor(255, 225, 110));
    gold.setColorAt(1, QColor(200, 150, 30));
    p.setPen(QPen(QColor(120, 85, 10), 1.4));
    p.setBrush(gold);
    // The shaft with two teeth, then the bow over it.
    QPainterPath shaft;
    shaft.addRect(QRectF(20, 21, 24, 6));
    shaft.addRect(QRectF(35, 27, 4, 6));
    shaft.addRect(QRectF(40, 27, 3, 8));
    // The teeth touch the shaft along y = 27; simplified() merges the rectangles into one outline,
    // so no pen line crosses the joints.
    p.drawPath(shaft.simplified());
    QPainterPath bow;
    bow.addEllipse(QRectF(3, 12, 22, 24));
    QPainterPath hole;
    hole.addEllipse(QRectF(8, 20, 7, 8));
    // Subtracting the hole leaves it transparent. The bow reaches x = 25 and the shaft starts at
    // 20, so the bow hides the shaft's end, while the hole stops at 15 and stays clear of it.
    p.drawPath(bow.subtracted(hole));
    return pix;
}

}  // namespace vornix
