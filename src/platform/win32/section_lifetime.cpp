// A Windows section goes with the last handle to it, which the system closes when its maker
// ends however it ends: nothing is ever left behind to sweep, nor to remove on a signal.
#include "platform/section_lifetime.h"

namespace velmora::platform {

void removeAbandonedSections(SectionNameTest, std::chrono::seconds) {}

void removeAbandonedSection(std::u16string_view, std::chrono::seconds) {}

void removeSectionsOnSignals() {}

}  // namespace velmora::platform
