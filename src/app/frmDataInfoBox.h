#pragma once

#include <QDialog>

class QLabel;
class TDevice;

// Shows the identification of a device file before it is loaded. "Продолжить" accepts the dialog
// (go on loading); "Отменить", Esc or closing rejects it.
class TformDataInfoBox : public QDialog
{
    Q_OBJECT
public:
    explicit TformDataInfoBox(QWidget *parent = nullptr);

    // Fills the value labels from a header read from a file; the header is not kept.
    void SetFileHeader(const TDevice &header);

private:
    QLabel *lbDeviceCaption = nullptr;
    QLabel *lbDeviceVersionCaption = nullptr;
    QLabel *lbDeviceSerial = nullptr;
    QLabel *lbDataDate = nullptr;
    QLabel *lbDataTime = nullptr;
    QLabel *lbUser = nullptr;
    QLabel *lbComputer = nullptr;
};

extern TformDataInfoBox *formDataInfoBox;
