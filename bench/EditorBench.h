#pragma once

/** Prints what painting the window and one refresh tick cost, at 1x and 2.5x. */
void benchEditor();
