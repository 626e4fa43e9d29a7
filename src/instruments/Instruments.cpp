#include "instruments/Instruments.h"

TInstruments::TInstruments() : FMetran(std::make_unique<TMetran510>()) {}

TInstruments::~TInstruments() = default;

QString TInstruments::LoadMetranLibrary(const QString &fileName)
{
    if (!FMetran->IsConnected()) {
        const int32_t port = FMetran->Port();
        FMetran.reset(); // the old library object is released before the new library is loaded
        FMetran = std::make_unique<TMetran510>(LoadMetran510Library(fileName));
        FMetran->SetPort(port);
    }
    return FMetran->LibraryAvailable() ? QString() : FMetran->LibraryProblem();
}

bool TInstruments::ConnectMetran(int portIndex)
{
    FMetran->SetPort(portIndex + 1);
    FMetran->Connect();
    return FMetran->IsConnected();
}

bool TInstruments::InUse() const
{
    return FKM300.IsConnected() || FMetran->IsConnected() || FServicePLC.Active();
}
