#pragma once
// Constants and small helpers that several units of the controller window share.

#include "device/UiNumber.h"
#include "modules/controller/DevicePlcController.h"
#include "modules/controller/frmPlcController.h"

#include <QLabel>
#include <QString>

#include <optional>

namespace {

const QString BadInputCaption = QStringLiteral("Введены неверные данные");
const QString BadFloatText = QStringLiteral("Введено неверное число с плавающей запятой.");

constexpr const char *TagProperty = "Tag";

// A register of the model's map, `offset` words on.
inline uint16_t Register(const char *name, int offset = 0)
{
    return uint16_t(TDevicePlcController::RegisterMap.at(name) + offset);
}

// What a field gives a saved file: the model's own value while the field still shows it (the text
// is rounded), else what the user typed.
inline std::optional<float> SavedSingle(const QString &text, float model, int decimals)
{
    if (text == UiFixedText(double(model), decimals))
        return model;
    return ParseUiSingle(text);
}

inline QString Numbered(const char *prefix, int n)
{
    return QString::fromLatin1(prefix) + QString::number(n);
}

inline QLabel *Label(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace
