#pragma once

#include <cstdint>

// The two values of the test bench's exchange that its firmware fixes: the payload of the greeting
// answer and the check byte of the exchange confirmation. They are settings ([Connection]
// ServicePLCGreetingAnswer, ServicePLCConfirmation), so that a site matches its bench without a rebuild;
// program and bench must hold the same.
struct TServicePLCExchange
{
    static constexpr uint16_t DefaultGreetingAnswer = 0x5A3C;
    static constexpr uint8_t DefaultConfirmation = 0xC3;

    uint16_t GreetingAnswer = DefaultGreetingAnswer;
    uint8_t Confirmation = DefaultConfirmation;
};
