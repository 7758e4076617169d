#pragma once

#include "render/Options.h"

#include <iosfwd>

namespace tolvo::render
{
/** Renders every input into options.outDir, `--jobs` at a time, reporting
    each file in input order. Returns the exit code. Throws Failure for what
    stops the whole batch before any file. */
int renderBatch (const Options& options, std::ostream& out, std::ostream& err, bool showProgress);
} // namespace tolvo::render
