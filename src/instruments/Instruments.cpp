/*
 * Keeps one calibrator driver alive and replaces it whole when its library changes, so each path
 * that drops FMetran must build a new one before returning, since the other methods dereference it
 * directly.
 */
#include "instruments/Instruments.h"

TInstruments::TInstruments() : FMetran(std::make_unique<TMetran510>()) {}

TInstruments::~TInstruments() = default;

QString TInstruments::LoadMetranLibrary(const QString &fileName)
{
    if (FMetran->IsConnected())
        return FMetran->LibraryAvailable() ? QString() : FMetran->LibraryProblem();
    FMetran.reset(); // the old library object is released before the new library is loaded
    return UseMetranLibrary(LoadMetran510Library(fileName));
}

QString TInstruments::UseMetranLibrary(std::unique_ptr<TMetran510Library> library)
{
    if (!FMetran || !FMetran->IsConnected()) {
        // LoadMetranLibrary arrives here with no driver left, so port 1 stands in until
        // ConnectMetran sets one.
        const int32_t port = FMetran ? FMetran->Port() : 1;
        FMetran.reset();
        FMetran = std::make_unique<TMetran510>(std::move(library));
        FMetran->SetPort(port);
    }
    return FMetran->LibraryAvailable() ? QString() : FMetran->LibraryProblem();
}

bool TInstruments::ConnectMetran(int portIndex)
{
    // Index 2 means port 3.
    FMetran->SetPort(portIndex + 1);
    FMetran->Connect();
    return FMetran->IsConnected();
}

bool TInstruments::InUse() const
{
    return FKM300.IsConnected() || FMetran->IsConnected() || FServicePLC.Active();
}
