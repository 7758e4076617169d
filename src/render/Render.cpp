/*
 * Takes one file through its passes in a fixed order: the optional even and loudness passes come
 * before the ride, and the side outputs before commit. Warnings are printed from the summary that
 * commit returns.
 */
#include "render/Render.h"

#include "render/FileRender.h"

#include <ostream>

namespace tolvo::render
{
Summary renderFile (const Options& options, TolvoAudioProcessor& processor, std::ostream& err, bool showProgress)
{
    FileRender file (options, processor, err, showProgress);
    if (options.even)
        file.evenPass();
    if (options.loudness.has_value())
        file.loudnessPasses();
    file.ridePass();
    file.writeSideOutputs();
    auto summary = file.commit();

    for (const auto& warning : formatWarnings (summary))
        err << "tolvo-render: " << warning.toStdString() << "\n";
    err << std::flush;
    return summary;
}
} // namespace tolvo::render
