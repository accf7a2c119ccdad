// The window program from start to end: framework start-up, settings, the
// window (interactive or scripted) and shut-down in the order the library needs.
#pragma once

namespace kelvo {

// Exit status: 0, or 1 when a message was shown in the scripted mode or start-up
// failed, 2 for a bad command line.
int RunDemo(int argc, char** argv);

} // namespace kelvo
