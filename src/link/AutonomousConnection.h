#pragma once

#include "link/thrConnectionInterface.h"

#include <array>

// Offline work: serves an in-memory image of a module's 1100 holding registers, register 0 holding
// the chosen module ID. The image lives and dies with the link object.
class TAutonomousConnection : public TConnectionInterface
{
public:
    static constexpr uint32_t RegisterCount = 1100;

    explicit TAutonomousConnection(uint16_t moduleId);
    ~TAutonomousConnection() override;

protected:
    void ThreadStarted() override {}
    int InterfaceWriteRegisters(TConnectionQueueElement &element) override;
    int InterfaceReadRegisters(TConnectionQueueElement &element) override;
    int Connect() override { return 0; }
    int Disconnect() override { return 0; }

private:
    std::array<uint16_t, RegisterCount> Image{};    // touched only by the link thread
};
