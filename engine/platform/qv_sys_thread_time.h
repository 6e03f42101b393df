#pragma once
// Seconds of processor time the calling thread has used: what a frame or a
// tick costs its thread, which a loaded machine does not stretch as it
// stretches the clock. Measuring code only; the game runs on the clocks in
// qv_sys.h.
double qvSysThreadCpuSeconds();
