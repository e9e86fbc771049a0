/*
 * Starts both replaceable entries on the Windows functions; the tick count wraps to zero about
 * every 49.7 days.
 */
#include "gui/SystemClock.h"

#include <windows.h>

SystemClock::TickCountFn SystemClock::tickCount = &SystemClock::systemTickCount;
SystemClock::SleepFn SystemClock::sleep = &SystemClock::systemSleep;

uint32_t SystemClock::systemTickCount()
{
    return GetTickCount();
}

void SystemClock::systemSleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}
