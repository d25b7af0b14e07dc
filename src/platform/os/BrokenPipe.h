#pragma once

// A write to a pipe or socket whose reader has gone fails with an error
// instead of ending the process. Call once at start-up.
void IgnoreBrokenPipes();
