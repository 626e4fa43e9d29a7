#pragma once

#include <cstdint>

// Waits `ms` milliseconds on the monotonic clock while the calling thread's event loop keeps
// running (timers, link events and user input are handled during the wait, and their handlers
// may call Delay again). Never a busy loop. A wait of 0 returns at once without handling events.
void Delay(uint32_t ms);
