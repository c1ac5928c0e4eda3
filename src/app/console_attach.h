// Readying the standard streams for the terminal front-end, per platform.
#pragma once

namespace tillora {

// Readies the standard streams for the console front-end: on Windows a program built for the
// GUI takes over the console of the terminal it was started from (where its streams were not
// redirected), and the console reads and writes UTF-8 until the program exits, when its code
// pages are put back. Elsewhere there is nothing to do.
void PrepareConsoleStreams();

}  // namespace tillora
