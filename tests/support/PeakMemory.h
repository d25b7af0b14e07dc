#pragma once

// The most memory this process has held at once so far (its peak resident
// set, the peak working set on Windows), in KiB.
long PeakMemoryKb();
