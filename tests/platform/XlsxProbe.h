#pragma once

// Reads an .xlsx back with an independent reader (openpyxl, through xlsx_probe.py).

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtDebug>

// Debian's own interpreter, where python3-openpyxl is installed.
inline const QString Python = QStringLiteral("/usr/bin/python3");

inline bool HaveOpenpyxl()
{
    static const bool have = [] {
        QProcess p;
        p.start(Python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return have;
}

// mode: "structure" (with the number formats of the cells named), "cells" or "cached".
inline QJsonObject Probe(const QString &file, const QString &mode, const QStringList &formats = {})
{
    QProcess p;
    p.start(Python, QStringList{QStringLiteral(ZV_TESTS_DIR "/platform/xlsx_probe.py"), file, mode} + formats);
    // No limit of its own: a large workbook takes minutes on a busy machine; the test's limit ends a hang.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A cell's value as text: numbers in their shortest form, nothing as "".
inline QString Text(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 12);
    return v.toString();
}
