/*
 * Talks to the calibrator in strict request and reply pairs over a blocking serial port. Connect
 * opens the port, greets the device and reads its identity; Measure and SetOutput then share
 * FMeasuring, which tells whether a mode command must go out first. They all go through Transact,
 * which frames the request, checks the reply and copies out its data. A failed write or read
 * closes the port there, while a short or wrong reply only fails the call and leaves the
 * connection open.
 */
#include "instruments/KM300.h"

#include "instruments/BlockingSerial.h"

#include <QSerialPort>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t RequestType = 0x44;
constexpr uint8_t ReplyType = 0x04;
constexpr int ReceiveFrameSize = 16;
constexpr int MinReplyLength = 3;
constexpr int MaxReplyLength = ReceiveFrameSize - 3; // at most 10 data bytes fit the receive frame

enum Command : uint8_t {
    CmdHello = 1,
    CmdIdentity = 4,
    CmdSetOutput = 0x10,
    CmdGenerate = 0x14,
    CmdMeasureMode = 0x20,
    CmdMeasure = 0x21,
};

// CRC-8 table for 0xCA, the CRC-7 polynomial 0x65 shifted left by one bit.
constexpr std::array<uint8_t, 256> MakeCrcTable()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t crc = uint8_t(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0xCA) : uint8_t(crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}
constexpr auto CrcTable = MakeCrcTable();

struct TRangeFormat
{
    int IntegerDigits;
    int Decimals;
};
// Indexed by the range number. The two counts in a row must add up to 8, because SetPointData
// packs exactly eight digits into four bytes.
constexpr TRangeFormat RangeFormats[TKM300::RangeCount] = {{3, 5}, {1, 7}, {2, 7}, {3, 6}, {4, 5}};

QString ModelText(uint8_t code)
{
    static const char *const models[] = {"KM300K", "KM300C", "KM300P", "KM300KT", "KM300KH", "KM300KHT"};
    if (code < std::size(models))
        return QString::fromLatin1(models[code]);
    return TKM300::UnknownModelText;
}

} // namespace

TKM300::TKM300(uint8_t calibratorAddress, uint8_t hostAddress, TSerialTimings timings)
    : FAddress(calibratorAddress), FHost(hostAddress), FTimings(timings)
{
}

TKM300::~TKM300() = default;

// The low bit of the CRC state is never set, so the shift leaves a clean 7-bit value and bit 7 is
// free for the parity of all the bytes. For the single byte 0x01 the state is 0xCA, the CRC 0x65,
// the parity 1, and the complement of 0xE5 gives 0x1A.
uint8_t TKM300::CheckByte(const uint8_t *bytes, int count)
{
    uint8_t state = 0;
    int ones = 0;
    for (int i = 0; i < count; ++i) {
        state = CrcTable[state ^ bytes[i]];
        ones += std::popcount(unsigned(bytes[i]));
    }
    const uint8_t crc = state >> 1;
    const uint8_t parity = uint8_t(ones & 1);
    return uint8_t(~(parity * 128 + crc));
}

QByteArray TKM300::RequestFrame(uint8_t command, const QByteArray &data) const
{
    QByteArray frame;
    frame.append(char(FAddress));
    // The length counts type, host, command and data, but not the address, itself or the check
    // byte: 3 for a command without data, in a frame of 6 bytes.
    frame.append(char(data.size() + 3));
    frame.append(char(RequestType));
    frame.append(char(FHost));
    frame.append(char(command));
    frame.append(data);
    // The check starts at the length byte; the address is left out, as it is when Transact checks
    // a reply.
    frame.append(char(CheckByte(reinterpret_cast<const uint8_t *>(frame.constData()) + 1, int(frame.size()) - 1)));
    return frame;
}

bool TKM300::SetPointData(double value, uint8_t range, QByteArray &data)
{
    // Negative zero passes this test; adding 0.0 below makes it plain zero, so no minus sign can
    // get among the digits.
    if (range >= RangeCount || !std::isfinite(value) || value < 0)
        return false;
    const TRangeFormat format = RangeFormats[range];
    // Rounded to the range's last decimal, as the digits are formatted.
    const QString text = QString::number(value + 0.0, 'f', format.Decimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // Tested on the rounded text, since rounding can add a digit: 9.99999999 in range 1 becomes
    // 10.0000000, which has two integer digits where one fits.
    if (point < 0 || point > format.IntegerDigits)
        return false;
    // For 12.5 in range 0 the text 12.50000 becomes 01250000, sent as the bytes 01 25 00 00 with
    // one decimal digit in each half byte.
    const QString digits = QString(format.IntegerDigits - point, QLatin1Char('0')) + text.left(point) + text.mid(point + 1);
    data.clear();
    for (int i = 0; i < 8; i += 2)
        data.append(char((digits.at(i).digitValue() << 4) | digits.at(i + 1).digitValue()));
    data.append(char(range | 0x80));
    data.append(QByteArray(4, '\0'));
    return true;
}

double TKM300::MeasurementValue(const uint8_t bytes[4])
{
    // Big-endian and signed, in steps of 1e-8: 00 98 96 80 is 10000000, which gives 0.1.
    const uint32_t raw = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return double(int32_t(raw)) / 1e8;
}

void TKM300::ResetIdentity()
{
    FInfo = {DisconnectedText, 0, 0};
}

void TKM300::ClosePort()
{
    if (FSerial) {
        FSerial->close();
        FSerial.reset();
    }
    ResetIdentity();
}

bool TKM300::OpenPort()
{
    if (!OpenSerial(57600))
        return false;
    BlockingSerial::PurgeInput(*FSerial);
    FSerial->clear(QSerialPort::Output);
    return true;
}

bool TKM300::Transact(uint8_t command, const QByteArray &data, uint8_t *reply, int replySize)
{
    if (data.size() > MaxRequestData || !IsConnected())
        return false;
    // Late bytes of an earlier exchange would otherwise be taken for the start of this reply.
    BlockingSerial::PurgeInput(*FSerial);
    if (!BlockingSerial::Write(*FSerial, RequestFrame(command, data), FTimings.WriteMs)) {
        ClosePort();
        return false;
    }

    QByteArray frame;
    auto result = BlockingSerial::Read(*FSerial, 2, FTimings.ReadTotalMs, FTimings.ReadGapMs, frame);
    if (result == BlockingSerial::TRead::Failed) {
        ClosePort();
        return false;
    }
    if (frame.size() < 2 || uint8_t(frame[0]) != FHost)
        return false;
    const int length = uint8_t(frame[1]);
    if (length < MinReplyLength || length > MaxReplyLength) {
        // Never read a reply larger than the receive frame; what follows it is dropped.
        BlockingSerial::PurgeInput(*FSerial);
        return false;
    }
    // The length leaves out the check byte, hence one more; with the two bytes already in the
    // frame that makes length + 3.
    result = BlockingSerial::Read(*FSerial, length + 1, FTimings.ReadTotalMs, FTimings.ReadGapMs, frame);
    if (result == BlockingSerial::TRead::Failed) {
        ClosePort();
        return false;
    }
    if (frame.size() < length + 3)
        return false;

    const auto *bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    if (CheckByte(bytes + 1, length + 1) != bytes[length + 2] || bytes[2] != ReplyType || bytes[4] != command)
        return false;
    if (reply) {
        // A reply without the data the caller needs is no answer; never copy past its buffer.
        if (length - 3 < replySize)
            return false;
        std::memcpy(reply, bytes + 5, size_t(replySize));
    }
    return true;
}

bool TKM300::ReadIdentity()
{
    uint8_t data[4] = {};
    if (!Transact(CmdIdentity, {}, data, sizeof data))
        return false;
    FInfo.Model = ModelText(data[0]);
    FInfo.Year = data[1];
    // High byte first: 0x01 and 0x2C make 300.
    FInfo.SerialNumber = uint16_t((data[2] << 8) | data[3]);
    return true;
}

bool TKM300::Connect()
{
    if (!PortChosen())
        return false;
    if (IsConnected()) // never lose an open handle
        ClosePort();
    if (!OpenPort())
        return false;
    if (Transact(CmdHello, {}, nullptr, 0) && ReadIdentity()) {
        // With the flag cleared, the first Measure of a connection sends the mode command,
        // whatever the previous connection was doing.
        FMeasuring = false;
        return true;
    }
    ClosePort();
    return false;
}

void TKM300::Disconnect()
{
    if (IsConnected())
        ClosePort();
}

bool TKM300::Measure(double &value)
{
    if (!FMeasuring) {
        if (!Transact(CmdMeasureMode, {}, nullptr, 0))
            return false;
        // Set only after the device has answered, so a failed switch is tried again on the next
        // call.
        FMeasuring = true;
    }
    uint8_t data[4] = {};
    if (!Transact(CmdMeasure, {}, data, sizeof data)) {
        value = 0.0;
        return false;
    }
    value = MeasurementValue(data);
    return true;
}

bool TKM300::SetOutput(double value, uint8_t range)
{
    QByteArray data;
    // A value that would make a malformed frame is refused before anything is sent.
    if (!SetPointData(value, range, data))
        return false;
    if (FMeasuring) {
        if (!Transact(CmdGenerate, {}, nullptr, 0))
            return false;
        FMeasuring = false;
    }
    return Transact(CmdSetOutput, data, nullptr, 0);
}
