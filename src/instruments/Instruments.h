#pragma once

#include "instruments/AG34401A.h"
#include "instruments/KM300.h"
#include "instruments/Metran510.h"
#include "instruments/ServicePLCLink.h"

#include <QString>

#include <memory>

// The laboratory instruments and the test-bench link of the program: one of each, made with the
// main window and kept until it closes. Module windows and procedures reach them through the window
// services.
class TInstruments
{
public:
    // The calibrator address and the host address in every KM300 frame.
    static constexpr uint8_t KM300Address = 1;
    static constexpr uint8_t KM300Host = 85;

    TInstruments();
    ~TInstruments();
    TInstruments(const TInstruments &) = delete;
    TInstruments &operator=(const TInstruments &) = delete;

    TKM300 &KM300() { return FKM300; }
    TAG34401A &AG34401A() { return FAG34401A; }
    TMetran510 &Metran() { return *FMetran; }
    TServicePLCLink &ServicePLC() { return FServicePLC; }

    // Puts the Metran library named by the setting behind the calibrator driver (empty: none). Only
    // while the calibrator is not connected. Returns the reason when the library is not usable.
    QString LoadMetranLibrary(const QString &fileName);
    // The same with a library object at hand (a simulator).
    QString UseMetranLibrary(std::unique_ptr<TMetran510Library> library);

    // The Metran on port index (the setting) + 1; whether it is connected afterwards.
    bool ConnectMetran(int portIndex);
    void DisconnectMetran() { FMetran->Disconnect(); }

    // An instrument or the bench link is in use: the settings must not change now. The multimeter
    // does not count.
    bool InUse() const;

private:
    TKM300 FKM300{KM300Address, KM300Host};
    TAG34401A FAG34401A;
    std::unique_ptr<TMetran510> FMetran;
    TServicePLCLink FServicePLC;
};
