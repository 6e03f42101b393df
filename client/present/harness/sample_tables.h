#pragma once
// For tests that load the presentation's sample tables (or start a
// presentation, which loads them): the shared ride and appearance tables
// they fill stay filled for the rest of the process, so such a test empties
// them when it ends and later tests start without them. Main thread only.

namespace present_harness {

void ClearSampleTables();

}  // namespace present_harness
