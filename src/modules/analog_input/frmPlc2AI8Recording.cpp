// Recording of readings: one line per poll whose reading of the inputs the module answered, kept in
// memory, written as a CSV file at the stop. A recording is never lost without the user's word.
#include "modules/analog_input/frmPlc2AI8.h"

#include "device/UiNumber.h"
#include "device/WindowServices.h"
#include "platform/CsvFile.h"

#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <limits>

namespace {

TformPlc2AI8::InputTextHook gInputTextHook;

const QString StartText = QStringLiteral("Начать запись показаний");
const QString CountPrefix = QStringLiteral("Записано замеров ");

QString ProgramVersionText()
{
    int parts[4] = {0, 0, 0, 0};
    const QStringList numbers = QStringLiteral(ZV_PROGRAM_VERSION).split(u'.');
    for (int k = 0; k < 4 && k < numbers.size(); ++k)
        parts[k] = numbers[k].toInt();
    return QStringLiteral("Версия: %1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

} // namespace

void TformPlc2AI8::SetInputTextHook(InputTextHook hook)
{
    gInputTextHook = std::move(hook);
}

void TformPlc2AI8::btnRecValuesClick()
{
    if (RecActive) {
        StopRecording();
        return;
    }
    if (!DeviceModel || FRecordSavePending)
        return;
    const auto fixed = Services().MessageBox(nullptr, QMessageBox::Question, QApplication::applicationDisplayName(),
                                             QStringLiteral("Кол-во записей будет фиксировано?"),
                                             QMessageBox::Yes | QMessageBox::No);
    uint32_t limit = std::numeric_limits<int32_t>::max();
    if (fixed == QMessageBox::Yes) {
        const QString title = QStringLiteral("Запись показаний");
        const QString prompt = QStringLiteral("Сколько следует произвести замеров показаний каналов:");
        QString text;
        if (gInputTextHook) {
            text = gInputTextHook(title, prompt, QStringLiteral("20"));
        } else {
            bool ok = false;
            text = QInputDialog::getText(nullptr, title, prompt, QLineEdit::Normal, QStringLiteral("20"), &ok);
            if (!ok)
                text = QString();
        }
        if (text.isNull())
            return;
        // A count below 1 would never end the recording.
        const auto count = ParseUiInteger(text);
        if (!count || *count < 1) {
            Services().MessageBox(nullptr, QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                  QStringLiteral("Некорректное число!"), QMessageBox::Ok);
            return;
        }
        limit = static_cast<uint32_t>(*count);
        btnRecValues->setEnabled(false);
    } else {
        btnRecValues->setText(QStringLiteral("Остановить и сохранить данные..."));
    }
    const QDateTime now = QDateTime::currentDateTime();
    RecLines = {QStringLiteral("Zelvik ") + now.toString(QStringLiteral("dd.MM.yyyy")) + ", "
                    + now.toString(QStringLiteral("HH:mm:ss")),
                QStringLiteral("Данные замера по модулю ") + windowTitle() + QStringLiteral(", заводской номер: ")
                    + QString::number(DeviceModel->SerialNumber),
                QString(),
                QStringLiteral("Время;КАН1;КАН2;КАН3;КАН4;КАН5;КАН6;КАН7;КАН8;РЕЖ1;РЕЖ2;РЕЖ3;РЕЖ4;РЕЖ5;РЕЖ6;РЕЖ7;РЕЖ8")};
    RecLimit = limit;
    RecCount = 0;
    lbRecStatus->setText(CountPrefix + "0");
    lbRecStatus->setVisible(true);
    RecActive = true;
}

void TformPlc2AI8::AppendRecordLine()
{
    if (!RecActive || !DeviceModel || RecCount >= RecLimit)
        return;
    // A line carries the eight range texts besides the readings: none before the modes are known.
    if (DeviceModel->Link && !DeviceModel->Given(DeviceModel->RegisterAddresses.Mode, ChannelCount))
        return;
    QStringList fields{CsvFile::Quoted(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")))};
    for (const TAI8ChannelValues &v : DeviceModel->ChannelValues)
        fields << CsvFile::Quoted(UiFixedText(double(v.ValueMeasured), 6));
    for (const TChannelControls &c : FChannels)
        fields << CsvFile::Quoted(c.DiaSize->text());
    RecLines << fields.join(u';');
    // The label counts the lines before this one; the footer counts them all.
    lbRecStatus->setText(CountPrefix + QString::number(RecCount));
    ++RecCount;
    if (RecCount < RecLimit)
        return;
    // The last line is in: no further refresh adds one. The save dialog waits until the monitoring
    // reply that brought this line has returned.
    RecActive = false;
    FRecordSavePending = true;
    QPointer<TformPlc2AI8> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && self->FRecordSavePending)
            self->StopRecording();
    }, Qt::QueuedConnection);
}

void TformPlc2AI8::StopRecording()
{
    if (!RecActive && !FRecordSavePending)
        return;
    RecActive = false;
    FRecordSavePending = false;
    btnRecValues->setText(StartText);
    btnRecValues->setEnabled(true);
    QStringList lines = std::move(RecLines);
    RecLines.clear();
    lines << QString() << QStringLiteral("Итого произведено замеров: ") + QString::number(RecCount)
          << QStringLiteral("Zelvik Конфигуратор. ") + ProgramVersionText() << QString();
    SaveRecording(std::move(lines));
    lbRecStatus->setVisible(false);
}

void TformPlc2AI8::SaveRecording(QStringList lines)
{
    const QString caption = QApplication::applicationDisplayName();
    for (;;) {
        // The recorder asks about an existing file itself.
        const QString fileName = AskSaveFileName(QStringLiteral("Укажите имя файла для сохранения записи"),
                                                 QStringLiteral("Табличные данные (*.csv)"), QStringLiteral("csv"),
                                                 FLastRecordName, QStringLiteral("sdRecSaver"), false);
        if (!fileName.isEmpty()) {
            if (QFileInfo::exists(fileName)
                && Services().MessageBox(nullptr, QMessageBox::Warning, caption,
                                         QStringLiteral("Такой файл уже существует, переписать его?!"),
                                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                continue;
            if (CsvFile::Write(fileName, lines))
                return;
            Services().MessageBox(nullptr, QMessageBox::NoIcon, caption,
                                  QStringLiteral("Данные не сохранены, файл занят другим приложением или нет прав!"),
                                  QMessageBox::Ok);
            continue;
        }
        if (Services().MessageBox(nullptr, QMessageBox::Question, caption,
                                  QStringLiteral("Запись показаний не сохранена. Отказаться от неё?"),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            return;
    }
}
