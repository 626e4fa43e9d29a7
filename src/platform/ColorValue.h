#pragma once

#include <QColor>

#include <cstdint>

// Colours as stored in settings and files: 0x00BBGGRR, the platform's colour value.
QColor ColorFromValue(uint32_t value);
uint32_t ColorToValue(const QColor &color);
