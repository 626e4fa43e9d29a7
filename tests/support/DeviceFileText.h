#pragma once

// Saved device files compared whole with their golden files: what changes from save to save (the
// time, the user, the computer) is masked as "*"; everything else, attribute order included, counts.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

inline QByteArray MaskedDeviceFile(const QByteArray &file)
{
    QString text = QString::fromUtf8(file);
    for (const QString &name : {QStringLiteral("Timestamp"), QStringLiteral("User"), QStringLiteral("Computer")})
        text.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(name)), QStringLiteral("<%1>*</%1>").arg(name));
    return text.toUtf8();
}
