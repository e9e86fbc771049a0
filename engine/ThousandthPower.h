#pragma once

// 0.001^x, correctly rounded but for inputs within some 2^-88 of a halfway
// point between two doubles (too rare ever to be met), in a few dozen
// operations of plain double arithmetic and the same result on every
// platform. The decay designs raise 0.001 to a power five to ten times per
// tap; a C library's power function may be slow (one built on long double
// takes some 100 ns) or round differently from another platform's.
// Allocation-free; needs round-to-nearest double arithmetic without fused
// multiply-adds (the engine is built so).
double thousandthPower(double x);
// Two at once, each exactly thousandthPower of its own, in little more than
// the time of one.
void thousandthPowers(double x0, double x1, double& y0, double& y1);
// Fetches the power's table into the cache, so that a design that follows
// soon does not wait for its lines one miss at a time.
void prefetchThousandthPowerTable();
