#pragma once

// What an indicator picture shows, judged by the colour at its centre (widget tests only).

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>

inline bool IsGreen(const QLabel *picture)
{
    const QImage image = picture->pixmap().toImage();
    if (image.isNull())
        return false;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return c.green() > c.red();
}

inline bool IsRed(const QLabel *picture)
{
    const QImage image = picture->pixmap().toImage();
    return !image.isNull() && !IsGreen(picture);
}
