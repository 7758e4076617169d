#include "render/Render.h"

#include "render/FileRender.h"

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
    return file.commit();
}
} // namespace tolvo::render
