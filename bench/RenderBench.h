#pragma once

/** tolvo-render's whole-file rows: a 10-minute voice rendered plainly and with
    --loudness, and a batch of eight files with --jobs 1 and 2. */
void benchRender (double rate);
