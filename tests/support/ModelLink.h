#pragma once

// The link of a model or window test: a simulated module on loopback TCP and a connected link whose
// replies go to whatever model the test holds at that moment. A test class takes it as a second base:
//
//   class TestXModels : public QObject, private ModelLink { ...
//       void init() { StartModule([this] { return Model.get(); }); }
//       ... Model->RequestMonitoring(); Settle(); QCOMPARE(Model->..., ...); ...
//
// Failures are recorded through QtTest in the running test function.

#include "SimulatedModule.h"
#include "device/Device.h"
#include "link/ModbusTcpConnection.h"

#include <QTest>

#include <functional>
#include <memory>

class ModelLink
{
protected:
    static constexpr uint16_t MarkerAddress = 1000;

    std::unique_ptr<SimulatedModule> Module;
    std::shared_ptr<TModbusTcpConnection> Link;

    void StartModule(std::function<TDevice *()> receiver)
    {
        StartModule([receiver = std::move(receiver)](const TConnectionQueueElement &) { return receiver(); });
    }

    // The same where the test picks the model for each reply (nullptr: nobody), e.g. a window test
    // that keeps the identification's replies from its model as the main window would.
    void StartModule(std::function<TDevice *(const TConnectionQueueElement &)> receiver, int32_t timeout = 1000)
    {
        Module = std::make_unique<SimulatedModule>();
        QVERIFY(Module->IsRunning());
        Link = CreateLink<TModbusTcpConnection>(QByteArray("127.0.0.1"), Module->Port());
        Link->Timeout = timeout;
        Link->SetOnReadDone([this, receiver](const TConnectionQueueElement &e) {
            if (e.Address == MarkerAddress)
                FMarkerSeen = true;
            else if (TDevice *model = receiver(e))
                model->HandleReply(e);
        });
        // Acknowledged and failed commands reach the model as the main window hands them on.
        Link->SetOnWriteDone([receiver](const TConnectionQueueElement &e) {
            if (TDevice *model = receiver(e))
                model->HandleWrite(e);
        });
        Link->SetOnError([receiver = std::move(receiver)](int code, const TConnectionQueueElement &e) {
            if (code != TConnectionInterface::ErrorCommand)
                return;
            if (TDevice *model = receiver(e))
                model->HandleFailure(e);
        });
        Link->RequestConnect();
        QTRY_VERIFY_WITH_TIMEOUT(Link->IsConnected(), 5000);
    }

    // Once the reply of a marker read is in, every command sent before it has been answered.
    void Settle()
    {
        FMarkerSeen = false;
        QVERIFY(Link->ReadRegisters(MarkerAddress, 1));
        QTRY_VERIFY_WITH_TIMEOUT(FMarkerSeen, 5000);
    }

    void StopModule()
    {
        Link.reset();
        Module.reset();
    }

private:
    bool FMarkerSeen = false;
};
